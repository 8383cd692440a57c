// The request message of GetProductUpdate, byte for byte.
#include "service/request_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <new>
#include <random>
#include <string>

#include "platform/alloc_hook.h"
#include "platform/bstr.h"
#include "platform/test_seams.h"
#include "service/service_addresses.h"
#include "service/service_records.h"
#include "support/utf16.h"

#if !defined(_WIN32)
#include <expat.h>
#include <sys/mman.h>
#endif

namespace pemu {
namespace {

using test::U16;

// These 227 bytes are compared exactly, so a changed space or a different attribute order in the
// writer's output fails each body check built on them.
constexpr char kEnvelopeStart[] =
    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\">";

// Writes one GetProductUpdate request; null pointers stand for null BSTRs.
struct Written {
  HRESULT hr;
  std::string body;
};

Written WriteGetProductUpdate(const char16_t* productId, const char16_t* version,
                              std::int32_t testMode) {
  // The holders own the strings and params only carries their pointers, so both holders have to
  // live until WriteRequestMessage has returned.
  CBstrHolder id(productId ? SysAllocString(productId) : nullptr);
  CBstrHolder ver(version ? SysAllocString(version) : nullptr);
  GetProductUpdateParams params{};
  params.ProductID = id.Get();
  params.Version = ver.Get();
  params.TestMode = testMode;
  CWriteStreamOnCString out;
  const HRESULT hr = WriteRequestMessage(g_OperationTable, OPERATION_GET_PRODUCT_UPDATE,
                                         &params, out);
  return {hr, std::string(out.Data(), out.Length())};
}

// Adds the fixed text around the parameter elements, so a test spells out only what it varies.
// `parameters` goes in as it stands and must already be escaped.
std::string Expected(const std::string& parameters) {
  return std::string(kEnvelopeStart) + "<soap:Body><GetProductUpdate xmlns=\"" +
         SERVICE_NAMESPACE_A + "\">" + parameters + "</GetProductUpdate></soap:Body></soap:Envelope>";
}

TEST(RequestWriter, ExampleRequestIsExact) {
  const Written w = WriteGetProductUpdate(u"ABC-123", u"01.02.03", 0);
  ASSERT_EQ(w.hr, S_OK);
  EXPECT_EQ(w.body, Expected("<ProductID>ABC-123</ProductID><Version>01.02.03</Version>"
                             "<TestMode>0</TestMode>"));
  // 391 is 227 for the envelope start, 85 for the other wrapper tags without the namespace text,
  // and 79 for the parameters (30 for ProductID, 27 for Version, 22 for TestMode).
  EXPECT_EQ(w.body.size(), 391 + SERVICE_NAMESPACE_LEN);
  EXPECT_EQ(SERVICE_NAMESPACE_LEN, 28 + std::string(PEMU_UPDATE_HOST_TEXT).size());
  EXPECT_EQ(std::string(SERVICE_NAMESPACE_A), "http://" PEMU_UPDATE_HOST_TEXT "/Software_Update_Svc/");
  EXPECT_EQ(test::U8(SERVICE_NAMESPACE_W), SERVICE_NAMESPACE_A);
}

TEST(RequestWriter, NullEmptyAndIntegerForms) {
  struct Case {
    const char* label;
    const char16_t* productId;
    const char16_t* version;
    std::int32_t testMode;
    const char* parameters;
  };
  // Null and empty must stay distinct: null becomes a single xsi:nil element, empty an open and
  // close pair with nothing between. INT32_MIN has no positive counterpart, so a conversion that
  // negates first would overflow on it.
  const Case cases[] = {
      {"null ProductID", nullptr, u"01.02.03", 0,
       "<ProductID xsi:nil=\"1\"/><Version>01.02.03</Version><TestMode>0</TestMode>"},
      {"null Version", u"ABC-123", nullptr, 0,
       "<ProductID>ABC-123</ProductID><Version xsi:nil=\"1\"/><TestMode>0</TestMode>"},
      {"empty ProductID", u"", u"01.02.03", 0,
       "<ProductID></ProductID><Version>01.02.03</Version><TestMode>0</TestMode>"},
      {"empty Version", u"ABC-123", u"", 0,
       "<ProductID>ABC-123</ProductID><Version></Version><TestMode>0</TestMode>"},
      {"TestMode 1", u"ABC-123", u"01.02.03", 1,
       "<ProductID>ABC-123</ProductID><Version>01.02.03</Version><TestMode>1</TestMode>"},
      {"TestMode -7", u"ABC-123", u"01.02.03", -7,
       "<ProductID>ABC-123</ProductID><Version>01.02.03</Version><TestMode>-7</TestMode>"},
      {"TestMode INT_MIN", u"ABC-123", u"01.02.03", INT32_MIN,
       "<ProductID>ABC-123</ProductID><Version>01.02.03</Version>"
       "<TestMode>-2147483648</TestMode>"},
      {"TestMode INT_MAX", u"ABC-123", u"01.02.03", INT32_MAX,
       "<ProductID>ABC-123</ProductID><Version>01.02.03</Version>"
       "<TestMode>2147483647</TestMode>"},
  };
  for (const Case& c : cases) {
    const Written w = WriteGetProductUpdate(c.productId, c.version, c.testMode);
    EXPECT_EQ(w.hr, S_OK) << c.label;
    EXPECT_EQ(w.body, Expected(c.parameters)) << c.label;
  }
  // A nil ProductID is 6 bytes shorter than "ABC-123".
  EXPECT_EQ(WriteGetProductUpdate(nullptr, u"01.02.03", 0).body.size() + 6,
            WriteGetProductUpdate(u"ABC-123", u"01.02.03", 0).body.size());
}

TEST(RequestWriter, EscapingTable) {
  struct Case {
    const char* label;
    std::u16string input;
    const char* written;
  };
  // Units from U+0020 to U+007E stand for themselves, except the ampersand and the angle brackets.
  // Others become a reference with four hex digits, or six for a surrogate pair: D83D DE00 is
  // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written with the digits 01F600. A surrogate without
  // a partner is written alone, so in D83D D83D DE00 only the last two units pair up.
  const Case cases[] = {
      {"markup and quotes", u"A&B <C> \"D\" 'E'", "A&amp;B &lt;C&gt; \"D\" 'E'"},
      {"e acute", u"\u00E9", "&#x00E9;"},
      {"tab", u"\t", "&#x0009;"},
      {"line feed and carriage return", u"\n\r", "&#x000A;&#x000D;"},
      {"U+001F", u"\u001F", "&#x001F;"},
      {"DEL", u"\u007F", "&#x007F;"},
      {"replacement character", u"\uFFFD", "&#xFFFD;"},
      {"surrogate pair", u"\U0001F600", "&#x01F600;"},
      {"highest code point", u"\U0010FFFF", "&#x10FFFF;"},
      {"lone high surrogate at end", std::u16string(u"x") + char16_t(0xD83D), "x&#xD83D;"},
      {"lone low surrogate", std::u16string(1, char16_t(0xDE00)), "&#xDE00;"},
      {"high surrogate before ampersand", std::u16string(1, char16_t(0xD83D)) + u"&",
       "&#xD83D;&amp;"},
      {"low then high is no pair",
       std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, "&#xDE00;&#xD83D;"},
      {"two high surrogates then low",
       std::u16string{char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE00)},
       "&#xD83D;&#x01F600;"},
      {"embedded NUL ends the value", std::u16string(u"AB\0CD", 5), "AB"},
      {"printable ASCII edges", u" ~", " ~"},
  };
  for (const Case& c : cases) {
    // The length is passed so that the NUL and the units after it reach the writer; SysAllocString
    // would cut the value at AB and that case would prove nothing.
    CBstrHolder value(SysAllocStringLen(c.input.data(), static_cast<std::uint32_t>(c.input.size())));
    ASSERT_NE(value.Get(), nullptr);
    GetProductUpdateParams params{};
    params.ProductID = value.Get();
    params.Version = value.Get();
    CWriteStreamOnCString out;
    ASSERT_EQ(WriteRequestMessage(g_OperationTable, OPERATION_GET_PRODUCT_UPDATE, &params, out),
              S_OK)
        << c.label;
    const std::string w = c.written;
    EXPECT_EQ(std::string(out.Data(), out.Length()),
              Expected("<ProductID>" + w + "</ProductID><Version>" + w +
                       "</Version><TestMode>0</TestMode>"))
        << c.label;
  }
}

TEST(RequestWriter, OutputRecordNeverWritten) {
  // The marker contains the output element's own name, so one search finds the record whether its
  // tag or its strings reach the body. The shorter operation tag GetProductUpdate does not match.
  CBstrHolder pv(SysAllocString(u"<GetProductUpdateResult>"));
  GetProductUpdateParams params{};
  params.ProductID = nullptr;
  params.GetProductUpdateResult.Available = true;
  params.GetProductUpdateResult.ProductVersion = pv.Get();
  params.GetProductUpdateResult.PrimaryURL = pv.Get();
  CWriteStreamOnCString out;
  ASSERT_EQ(WriteRequestMessage(g_OperationTable, OPERATION_GET_PRODUCT_UPDATE, &params, out),
            S_OK);
  const std::string body(out.Data(), out.Length());
  EXPECT_EQ(body.find("GetProductUpdateResult"), std::string::npos);
  EXPECT_EQ(body.find("Available"), std::string::npos);
}

TEST(RequestWriter, OtherOperationAndUnknownIndex) {
  CBstrHolder id(SysAllocString(u"P"));
  CBstrHolder ver(SysAllocString(u"1"));
  IsProductUpdateAvailableParams params{id.Get(), ver.Get(), true};
  CWriteStreamOnCString out;
  ASSERT_EQ(WriteRequestMessage(g_OperationTable, OPERATION_IS_PRODUCT_UPDATE_AVAILABLE,
                                &params, out),
            S_OK);
  EXPECT_EQ(std::string(out.Data(), out.Length()),
            std::string(kEnvelopeStart) + "<soap:Body><IsProductUpdateAvailable xmlns=\"" +
                SERVICE_NAMESPACE_A +
                "\"><ProductID>P</ProductID><CurrentVersion>1</CurrentVersion>"
                "</IsProductUpdateAvailable></soap:Body></soap:Envelope>");

  CWriteStreamOnCString untouched;
  GetProductUpdateParams gp{};
  // An index without an operation and a missing table are both refused before the first byte is
  // written, so the stream is still empty after the two calls.
  EXPECT_EQ(WriteRequestMessage(g_OperationTable, 2, &gp, untouched), E_FAIL);
  EXPECT_EQ(WriteRequestMessage(nullptr, 1, &gp, untouched), E_FAIL);
  EXPECT_EQ(untouched.Length(), 0u);
}

// Every allocation the writer makes fails in turn: a fixed piece gives E_OUTOFMEMORY, a
// value that cannot be appended gives E_FAIL, and nothing is lost once memory returns.
TEST(RequestWriter, AllocationFailures) {
  // Long enough that its escaped copy does not fit on the stack.
  const std::u16string longId = u"ABC-123 \u00E9" + std::u16string(300, u'x');
  // Escapes to 316 bytes: 308 printable units at one byte each and 8 for U+00E9.
  CBstrHolder id(SysAllocString(longId.c_str()));
  CBstrHolder ver(SysAllocString(u"01.02.03"));
  GetProductUpdateParams params{};
  params.ProductID = id.Get();
  params.Version = ver.Get();
  bool sawOutOfMemory = false;
  long n = 0;
  // The loop has no bound of its own: n grows until the writer finishes without reaching the
  // failing allocation, and that round has to give S_OK. Each round starts with a fresh stream, so
  // it repeats the same allocations.
  for (;; ++n) {
    CWriteStreamOnCString out;
    HRESULT hr;
    {
      // The hook lives only in this block, so the stream's construction and the message text of
      // the check below are not hit by the failure.
      alloc_hook::ScopedFailAt fail(n, true);
      hr = WriteRequestMessage(g_OperationTable, OPERATION_GET_PRODUCT_UPDATE, &params, out);
      if (!alloc_hook::Triggered()) {
        ASSERT_EQ(hr, S_OK);
        break;
      }
    }
    EXPECT_TRUE(hr == E_OUTOFMEMORY || hr == E_FAIL) << "allocation " << n << ": " << hr;
    // Without this flag a writer that answered E_FAIL to every failed allocation would pass the
    // check above.
    sawOutOfMemory |= hr == E_OUTOFMEMORY;
  }
  EXPECT_TRUE(sawOutOfMemory);
  EXPECT_GT(n, 1);
}

// A value of 2^29 units that escape to 8 bytes each: 2^32 bytes, one more than a request
// body can be. Its length must be refused as it is summed, before anything is allocated;
// with a 32-bit size_t the sum would otherwise wrap to 0 and the value vanish silently.
// It needs 1 GiB for the value, so it runs only where size_t is 32-bit (the Windows build);
// the 64-bit bound of the request text is checked below.
TEST(RequestWriter, AnEscapedValueBeyondABodysLengthIsRefusedAsItIsSummed) {
  if (sizeof(std::size_t) > 4) GTEST_SKIP() << "a 64-bit sum cannot wrap here";
  constexpr std::size_t kUnits = std::size_t{1} << 29;
  // The nothrow form turns a lack of memory into a skipped test. The extra unit holds the
  // terminator, since WriteEscapedText is given no length.
  std::unique_ptr<char16_t[]> text(new (std::nothrow) char16_t[kUnits + 1]);
  if (!text) GTEST_SKIP() << "no room for a 1 GiB value in this process";
  std::fill_n(text.get(), kUnits, u'\u00E9');
  text[kUnits] = 0;
  CWriteStreamOnCString out;
  ASSERT_EQ(out.WriteStream("<v>", 3), S_OK);
  const long requests = [&] {
    // LONG_MAX is a number no run reaches, so the hook only counts here. Requests() is read inside
    // the lambda, while the hook is still in place.
    alloc_hook::ScopedFailAt count(LONG_MAX);
    EXPECT_EQ(WriteEscapedText(text.get(), out), E_OUTOFMEMORY);
    return alloc_hook::Requests();
  }();
  EXPECT_EQ(requests, 0) << "an escaped copy was allocated";
  EXPECT_EQ(std::string(out.Data(), out.Length()), "<v>");
}

#if !defined(_WIN32)
// The request text never grows past 2^32 - 1 bytes, the most a request's 32-bit body length
// can say. The bytes offered are address space that must not be read: an append that
// would pass the bound is refused before it touches them.
TEST(RequestWriter, TheRequestTextStopsAtTheLargestBodyLength) {
  if (sizeof(std::size_t) <= 4) GTEST_SKIP() << "a 32-bit size_t cannot name more";
  const std::size_t size = std::size_t{UINT32_MAX} + 1;
  // PROT_NONE makes a read of any of these bytes fault, so a copy begun before the bound check
  // would crash the test instead of passing. No memory has to back the 4 GiB.
  void* reserved = ::mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(reserved, MAP_FAILED);
  const auto* unreadable = static_cast<const char*>(reserved);
  CWriteStreamOnCString out;
  EXPECT_EQ(out.WriteStream(unreadable, size), E_OUTOFMEMORY);
  ASSERT_EQ(out.WriteStream("abc", 3), S_OK);
  EXPECT_EQ(out.Room(), std::size_t{UINT32_MAX} - 3);
  // After three bytes the room is 4294967292. One more than that still lies inside the mapping of
  // 4294967296 bytes, so the refusal comes from the stream's bound and not from the size of the
  // mapping.
  EXPECT_EQ(out.WriteStream(unreadable, out.Room() + 1), E_OUTOFMEMORY);
  EXPECT_EQ(std::string(out.Data(), out.Length()), "abc");
  ::munmap(reserved, size);
}
#endif

#if !defined(_WIN32)
// Reads the ProductID element's text back with expat (the request is well-formed XML).
struct ParseBack {
  std::string text;
  int depth = 0;
  // Keeps out the text of Version, which carries the same value and would otherwise double the
  // result.
  bool inProductId = false;
};

// The characters XML 1.0 permits. A reference to any other is not well-formed either, so escaping
// does not help U+0001, U+FFFE or a lone surrogate.
bool XmlAllows(std::uint32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
         (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

// Random UTF-16 strings, biased towards the interesting ranges.
TEST(RequestWriter, GeneratedValuesStayInRangeAndParseBack) {
  // A fixed seed and plain remainders give the same values on each run, so the round number in a
  // failure message is enough to find the value again.
  std::mt19937 rng(20261222);
  const char16_t picks[] = {u'&', u'<', u'>', u'"', u'\'', u'\t', u'\n', u'\r', 0, 0x7F,
                            0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xFFFE, 0xFFFF, 0xE9, u'A'};
  int parsedBack = 0;
  for (int round = 0; round < 2000; ++round) {
    std::u16string value;
    const int length = static_cast<int>(rng() % 24);
    for (int k = 0; k < length; ++k) {
      switch (rng() % 3) {
        case 0: value += picks[rng() % (sizeof picks / sizeof picks[0])]; break;
        // 0x5F is 95 values, which makes the range 0x20 to 0x7E, the printable ASCII characters.
        case 1: value += char16_t(0x20 + rng() % 0x5F); break;
        default: value += char16_t(rng() % 0x10000); break;
      }
    }
    CBstrHolder b(SysAllocStringLen(value.data(), static_cast<std::uint32_t>(value.size())));
    GetProductUpdateParams params{};
    params.ProductID = b.Get();
    params.Version = b.Get();
    CWriteStreamOnCString out;
    ASSERT_EQ(WriteRequestMessage(g_OperationTable, 1, &params, out), S_OK);
    const std::string body(out.Data(), out.Length());
    // Checked before the filter below, so it also covers values XML cannot carry. A byte of 0x80
    // or more fails whether char is signed or not.
    for (char c : body) ASSERT_TRUE(c >= 0x20 && c <= 0x7E) << "byte " << int(c) << " in round " << round;

    // The value up to its first NUL, and whether XML can carry it at all.
    const std::u16string upToNul = value.substr(0, value.find(char16_t(0)));
    bool allowed = true;
    // A high surrogate followed by a low one counts as one code point and uses up both units; an
    // unpaired one keeps its own value, which XmlAllows turns down.
    for (std::size_t k = 0; k < upToNul.size(); ++k) {
      std::uint32_t cp = upToNul[k];
      if (cp >= 0xD800 && cp <= 0xDBFF && k + 1 < upToNul.size() && upToNul[k + 1] >= 0xDC00 &&
          upToNul[k + 1] <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (upToNul[k + 1] - 0xDC00);
        ++k;
      }
      allowed &= XmlAllows(cp);
    }
    if (!allowed) continue;

    ParseBack pb;
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser, &pb);
    XML_SetElementHandler(
        parser,
        [](void* ud, const XML_Char* name, const XML_Char**) {
          auto* p = static_cast<ParseBack*>(ud);
          p->inProductId = std::string(name) == "ProductID";
        },
        [](void* ud, const XML_Char*) { static_cast<ParseBack*>(ud)->inProductId = false; });
    XML_SetCharacterDataHandler(parser, [](void* ud, const XML_Char* s, int len) {
      auto* p = static_cast<ParseBack*>(ud);
      if (p->inProductId) p->text.append(s, static_cast<std::size_t>(len));
    });
    // The final 1 says that no more data follows, so an unclosed element counts as an error.
    const bool ok = XML_Parse(parser, body.data(), static_cast<int>(body.size()), 1) ==
                    XML_STATUS_OK;
    // Freed before the assertion, which returns from the test when it fails.
    XML_ParserFree(parser);
    ASSERT_TRUE(ok) << "round " << round << ": " << body;
    // A carriage return survives because it was sent as a character reference; written raw, the
    // parser would turn it into a line feed.
    EXPECT_EQ(U16(pb.text), upToNul) << "round " << round;
    ++parsedBack;
  }
  // Rounds with values XML cannot carry are skipped, so this makes sure that enough of the 2000
  // were really compared.
  EXPECT_GT(parsedBack, 200);
}
#endif

}  // namespace
}  // namespace pemu
