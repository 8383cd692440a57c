// Answers shaped to make reading cost many times their size: the reading must stay within
// 3.5 times the bytes read plus 8 MiB, and where no field keeps what they hold, within
// what the reader's parser may take (on Linux expat's budget, 4.5 MiB and 2.5 bytes per byte,
// with the pages of its input buffer that it never writes). Measured through the
// high-water mark of the hooked allocations (expat's own memory, the seam's text, the
// strings read) on the reading thread.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/alloc_hook.h"
#include "platform/bstr.h"
#include "platform/test_seams.h"
#include "service/soap_fault_parser.h"
#include "support/byte_stream.h"
#include "support/reader_fixture.h"
#include "answer_reader.h"

namespace pemu {
namespace {

constexpr std::size_t kMiB = 1024 * 1024;

const std::string kEnvelope =
    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">";
const std::string kResult =
    "<GetProductUpdateResult><Available>true</Available></GetProductUpdateResult>";

std::string Repeat(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}
std::string Numbered(const char* before, const char* after, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += before + std::to_string(i) + after;
  return out;
}
std::string Answer(const std::string& insideEnvelope, const std::string& insideResponse) {
  return kEnvelope + insideEnvelope + "<soap:Body><r" + insideResponse + "</r></soap:Body></soap:Envelope>";
}

struct Shape {
  const char* label;
  std::string document;
  HRESULT result;
  bool keepsText;  // a field keeps what the shape holds
};

class AnswerMemory : public test::ReaderTest {
 protected:
  // The most the hooked allocations held above their level before the parse.
  long long PeakOf(const Shape& shape, HRESULT* result) {
    alloc_hook::ResetPeak();
    test::CAnswerReader answer;
    GetProductUpdateParams params;
    *result = answer.Read(reader, shape.document, 0xFFFFFFFFu, params);
    const long long peak = alloc_hook::PeakBytes();
    GetProductUpdateResult& read = params.GetProductUpdateResult;
    for (BSTR text : {read.ProductVersion, read.PrimaryURL, read.SecondaryURL}) SysFreeString(text);
    return peak;
  }
  // A shape whose fields keep nothing costs no more than the reader's parser may take: on
  // Linux expat's budget, 4.5 MiB and 2.5 bytes for each byte of body fed (up to the body
  // cap), and its input buffer's pages beyond the input it holds, which are allocated but
  // never written (at most that input again).
  static long long LimitFor(const Shape& shape) {
    const double bytes = static_cast<double>(shape.document.size());
    const double fed = bytes < 16.0 * kMiB ? bytes : 16.0 * kMiB;
    return static_cast<long long>(shape.keepsText ? 3.5 * bytes + 8 * kMiB
                                                  : 2.5 * fed + bytes + 4.5 * kMiB + 64 * 1024);
  }
};

// An attribute value inside a string field is gathered into the field's text: the text
// (two bytes a unit) beside expat's two copies of the value and the body would pass the
// bound past a few MiB, so on Linux such a value is refused past 2 MiB.
TEST_F(AnswerMemory, AnAttributeValueInsideAStringFieldIsGatheredOnceOrRefused) {
  auto inField = [](std::size_t bytes) {
    return Answer("", "><GetProductUpdateResult><Available>1</Available><ProductVersion><x v=\"" +
                          Repeat("v", bytes) + "\"/></ProductVersion></GetProductUpdateResult>");
  };
  std::vector<Shape> shapes = {
      {"a 1 MiB value", inField(kMiB), S_OK, true},
      {"a value just inside 2 MiB", inField(2 * kMiB - 64), S_OK, true},
  };
#ifndef _WIN32
  for (std::size_t mib : {3, 4, 6, 15}) {
    shapes.push_back({"a value past 2 MiB", inField(mib * kMiB), XML_E_UNREADABLE_DOCUMENT, true});
  }
#endif
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(std::string(shape.label) + ", " + std::to_string(shape.document.size()) + " bytes");
    HRESULT result = E_FAIL;
    const long long peak = PeakOf(shape, &result);
    EXPECT_EQ(result, shape.result);
    EXPECT_LE(peak, LimitFor(shape)) << "peak " << peak / kMiB << " MiB";
  }
}

TEST_F(AnswerMemory, AmplifyingShapesStayWithinTheirBound) {
  std::vector<Shape> shapes = {
      {"1,000,000 nested elements in a header entry",
       kEnvelope + "<soap:Header><Entry>" + Repeat("<a>", 1000000) + Repeat("</a>", 1000000) +
           "</Entry></soap:Header><soap:Body><r>" + kResult + "</r></soap:Body></soap:Envelope>",
       XML_E_UNREADABLE_DOCUMENT, false},
      {"1,000,000 attributes", Answer("", Numbered(" a", "=\"v\"", 1000000) + ">" + kResult),
       XML_E_UNREADABLE_DOCUMENT, false},
      {"1,000,000 namespace declarations",
       Answer("", Numbered(" xmlns:p", "=\"u\"", 1000000) + ">" + kResult),
       XML_E_UNREADABLE_DOCUMENT, false},
      {"a name of 32 MiB", Answer("", "><" + Repeat("n", 32 * kMiB) + "/>" + kResult),
       XML_E_UNREADABLE_DOCUMENT, false},
      {"32 MiB of text between Envelope and Body", Answer(Repeat("t", 32 * kMiB), ">" + kResult),
       S_OK, false},
      {"32 MiB of text inside Available",
       Answer("", "><GetProductUpdateResult><Available>" + Repeat("t", 32 * kMiB) +
                      "</Available></GetProductUpdateResult>"),
       E_FAIL, false},
      {"a string field as long as the body cap allows",
       Answer("", "><GetProductUpdateResult><Available>1</Available><ProductVersion>" +
                      Repeat("v", 16 * kMiB - 512) + "</ProductVersion></GetProductUpdateResult>"),
       S_OK, true},
  };
#ifndef _WIN32
  // Past the body cap expat's budget grows no more: the field's text cannot be kept.
  shapes.push_back({"a string field of 32 MiB, past the body cap",
                    Answer("", "><GetProductUpdateResult><Available>1</Available><ProductVersion>" +
                                   Repeat("v", 32 * kMiB) + "</ProductVersion></GetProductUpdateResult>"),
                    XML_E_UNREADABLE_DOCUMENT, false});
#endif
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.label);
    HRESULT result = E_FAIL;
    const long long peak = PeakOf(shape, &result);
    EXPECT_EQ(result, shape.result);
    EXPECT_LE(peak, LimitFor(shape)) << "peak " << peak / kMiB << " MiB for "
                                     << shape.document.size() / kMiB << " MiB read";
  }
}

// Markup inside a string field is written back into it as text. Its own test: under Wine
// millions of elements take their time, so the Windows build reads a small shape only (the
// gathering is the same code on both builds; the large ones show the bound on Linux).
TEST_F(AnswerMemory, ReWrittenMarkupStaysWithinTheBound) {
  // Re-written as markup, each empty element stays as long as it came ("<a/>"), where
  // "<a></a>" would hold 3.5 times its bytes before anything else is counted.
  auto emptyElements = [](std::size_t bytes) {
    return Answer("", "><GetProductUpdateResult><Available>1</Available><ProductVersion>" +
                          Repeat("<a/>", bytes / 4) + "</ProductVersion></GetProductUpdateResult>");
  };
#ifdef _WIN32
  const std::vector<Shape> shapes = {
      {"2 MiB of empty elements in a string field", emptyElements(2 * kMiB), S_OK, true}};
#else
  const std::vector<Shape> shapes = {
      {"8 MiB of empty elements in a string field", emptyElements(8 * kMiB), S_OK, true},
      {"15 MiB of empty elements in a string field", emptyElements(15 * kMiB), S_OK, true}};
#endif
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.label);
    HRESULT result = E_FAIL;
    const long long peak = PeakOf(shape, &result);
    EXPECT_EQ(result, shape.result);
    EXPECT_LE(peak, LimitFor(shape)) << "peak " << peak / kMiB << " MiB for "
                                     << shape.document.size() / kMiB << " MiB read";
  }
}

// A single token as long as the body cap allows reads on both builds: expat's budget grows
// with the bytes it is fed, where a fixed one refused a 1 MiB attribute.
TEST_F(AnswerMemory, ASingleTokenAsLongAsTheBodyAllowsReads) {
  auto headerAttribute = [](std::size_t bytes) {
    return kEnvelope + "<soap:Header><e v=\"" + Repeat("v", bytes) + "\"/></soap:Header><soap:Body><r>" +
           kResult + "</r></soap:Body></soap:Envelope>";
  };
  std::vector<Shape> shapes = {
      {"a 1 MiB attribute value in a header entry", headerAttribute(kMiB), S_OK, false},
      {"a 7 MiB attribute value in a header entry", headerAttribute(7 * kMiB), S_OK, false},
      {"a 2 MiB comment", Answer("<!--" + Repeat("c", 2 * kMiB) + "-->", ">" + kResult), S_OK, false},
      {"an 8 MiB comment", Answer("<!--" + Repeat("c", 8 * kMiB) + "-->", ">" + kResult), S_OK, false},
  };
#ifndef _WIN32
  // Wine's reader refuses any token past 10,000,000 bytes; expat reads up to the body cap.
  shapes.push_back({"a 15 MiB attribute value in a header entry", headerAttribute(15 * kMiB), S_OK, false});
  shapes.push_back({"a comment as long as the body cap allows",
                    Answer("<!--" + Repeat("c", 16 * kMiB - 512) + "-->", ">" + kResult), S_OK, false});
#endif
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.label);
    HRESULT result = E_FAIL;
    const long long peak = PeakOf(shape, &result);
    EXPECT_EQ(result, shape.result) << std::hex << result;
    EXPECT_LE(peak, LimitFor(shape)) << "peak " << peak / kMiB << " MiB";
  }
}

TEST_F(AnswerMemory, AFaultTextAsLongAsTheBodyAllowsIsHeldOnce) {
  const std::size_t length = 16 * kMiB - 512;
  const std::string document = kEnvelope + "<soap:Body><soap:Fault><faultcode>soap:Server</faultcode>"
                               "<faultstring>" + Repeat("f", length) +
                               "</faultstring></soap:Fault></soap:Body></soap:Envelope>";
  CSoapFault fault;
  alloc_hook::ResetPeak();
  {
    test::CByteStream stream(document, 0xFFFFFFFFu);
    EXPECT_EQ(ParseFaultDocument(&stream, fault, reader), S_OK);
  }
  const long long peak = alloc_hook::PeakBytes();
  EXPECT_EQ(std::u16string_view(fault.faultString).size(), length);
  // The text as UTF-16 is twice the bytes; held a second time it would pass the bound.
  EXPECT_LE(peak, static_cast<long long>(3.5 * static_cast<double>(document.size())) +
                      static_cast<long long>(8 * kMiB));
}

}  // namespace
}  // namespace pemu
