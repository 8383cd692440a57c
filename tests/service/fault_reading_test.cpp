// Reading SOAP fault documents into the fault record.
#include <gtest/gtest.h>

#include <string>

#include "platform/com.h"
#include "platform/test_seams.h"
#include "service/soap_fault_parser.h"
#include "support/byte_stream.h"
#include "support/reader_fixture.h"
#include "support/utf16.h"

namespace pemu {
namespace {

using test::CByteStream;
using test::U8;

// Fault reads this string while kCases is being built at start-up. Namespace-scope objects in one
// file are initialized in the order of their definitions, so this must stay above kCases.
const std::string kSoap = "http://schemas.xmlsoap.org/soap/envelope/";

// Binds the prefix soap on the envelope, so a faultcode in the given fields can be written as
// soap:Client without a declaration of its own.
std::string Fault(const std::string& fields) {
  return "<soap:Envelope xmlns:soap=\"" + kSoap + "\"><soap:Body><soap:Fault>" + fields +
         "</soap:Fault></soap:Body></soap:Envelope>";
}

// The expected fields hold for failing documents as well: they say what the record contains at the
// point where reading stopped.
struct FaultCase {
  const char* label;
  std::string document;
  HRESULT result;
  // Stays 0 with S_OK when the code has the right prefix but its name is not an exact match, as
  // with "Server.Database" or "Client " with its blank.
  int faultClass;
  const char* faultCode;
  const char* faultString;
  const char* faultActor;
  // The content of the detail element with its inner tags and attributes kept as text, but without
  // the detail tags themselves.
  const char* detail;
};

// A repeated field fails only if the first one left something behind: faultstring "a" then "b"
// fails and keeps "a", while an empty one may be followed by "b". For faultcode it is the class
// that counts, so soap:Other, which leaves 0, may be followed by soap:Server. The document that is
// not well-formed is cut after 120 characters, five into the closing faultcode tag: the code's
// text has gone by, yet the record stays empty because the element never ended.
const FaultCase kCases[] = {
    {"client", Fault("<faultcode>soap:Client</faultcode><faultstring>Bad id</faultstring>"),
     S_OK, 300, "Client", "Bad id", "", ""},
    {"server after blanks",
     Fault("<faultcode>\n  soap:Server</faultcode><faultactor>http://x/</faultactor>"), S_OK,
     400, "Server", "", "http://x/", ""},
    {"version mismatch", Fault("<faultcode>soap:VersionMismatch</faultcode>"), S_OK, 100,
     "VersionMismatch", "", "", ""},
    {"must understand", Fault("<faultcode>soap:MustUnderstand</faultcode>"), S_OK, 200,
     "MustUnderstand", "", "", ""},
    {"dotted code", Fault("<faultcode>soap:Server.Database</faultcode>"), S_OK, 0,
     "Server.Database", "", "", ""},
    {"trailing blank kept", Fault("<faultcode>soap:Client </faultcode>"), S_OK, 0, "Client ",
     "", "", ""},
    {"code without prefix", Fault("<faultcode>Client</faultcode>"), E_FAIL, 0, "", "", "", ""},
    {"code with another prefix",
     Fault("<faultcode xmlns:x=\"urn:x\">x:Client</faultcode>"), E_FAIL, 0, "", "", "", ""},
    {"no prefix bound", "<faultcode>soap:Client</faultcode>", E_INVALIDARG, 0, "", "", "", ""},
    {"prefix rebound",
     "<s:Envelope xmlns:s=\"" + kSoap + "\"><s:Body><e:Fault xmlns:e=\"" + kSoap +
         "\"><faultcode>e:Client</faultcode></e:Fault></s:Body></s:Envelope>",
     S_OK, 300, "Client", "", "", ""},
    {"fields in any namespace and order",
     Fault("<d:detail xmlns:d=\"urn:d\">why<d:more k=\"v\">x</d:more></d:detail>"
           "<faultstring>text</faultstring><f:faultcode xmlns:f=\"urn:f\">soap:Client</f:faultcode>"),
     S_OK, 300, "Client", "text", "", "why<d:more k=\"v\">x</d:more>"},
    {"header before the body",
     "<soap:Envelope xmlns:soap=\"" + kSoap +
         "\"><soap:Header/><soap:Body><soap:Fault/></soap:Body></soap:Envelope>",
     E_FAIL, 0, "", "", "", ""},
    {"second fault", Fault("<soap:Fault/>"), E_FAIL, 0, "", "", "", ""},
    {"fault in another namespace",
     "<soap:Envelope xmlns:soap=\"" + kSoap +
         "\"><soap:Body><x:Fault xmlns:x=\"urn:x\"/></soap:Body></soap:Envelope>",
     E_FAIL, 0, "", "", "", ""},
    {"unknown element before the first field",
     Fault("<extra/><faultcode>soap:Client</faultcode>"), E_FAIL, 0, "", "", "", ""},
    {"unknown element after a field passed over",
     Fault("<faultcode>soap:Client</faultcode><extra><faultstring>no</faultstring></extra>"
           "<faultstring>yes</faultstring>"),
     S_OK, 300, "Client", "yes", "", ""},
    {"two faultstrings", Fault("<faultstring>a</faultstring><faultstring>b</faultstring>"),
     E_FAIL, 0, "", "a", "", ""},
    {"empty then full faultstring",
     Fault("<faultstring/><faultstring>b</faultstring>"), S_OK, 0, "", "b", "", ""},
    {"second code after a class", Fault("<faultcode>soap:Client</faultcode>"
                                        "<faultcode>soap:Server</faultcode>"),
     E_FAIL, 300, "Client", "", "", ""},
    {"second code after an unknown class", Fault("<faultcode>soap:Other</faultcode>"
                                                 "<faultcode>soap:Server</faultcode>"),
     S_OK, 400, "Server", "", "", ""},
    {"not well-formed", Fault("<faultcode>soap:Client</faultcode>").substr(0, 120),
     XML_E_UNREADABLE_DOCUMENT, 0, "", "", "", ""},
    {"empty", "", XML_E_UNREADABLE_DOCUMENT, 0, "", "", "", ""},
};

class FaultReading : public test::ReaderTest {};

TEST_F(FaultReading, EveryDocumentReadsAlikeWholeAndInPieces) {
  // Reads of 1 and 3 bytes cut tags, prefixes and values in the middle, so text that arrives in
  // parts must be joined before it is judged.
  for (std::uint32_t readSize : {0xFFFFFFFFu, 1u, 3u, 2048u}) {
    for (const FaultCase& c : kCases) {
      SCOPED_TRACE(std::string(c.label) + ", read size " + std::to_string(readSize));
      CSoapFault fault;
      // Without this text in place, the cases that expect an empty faultString would pass even if
      // the record were never cleared.
      ASSERT_TRUE(fault.faultString.Assign(u"left over"));  // emptied first
      CByteStream stream(c.document, readSize);
      // The same reader serves every pass, so anything a failed document leaves in it would show
      // up in the next case.
      EXPECT_EQ(ParseFaultDocument(&stream, fault, reader), c.result);
      EXPECT_EQ(fault.faultClass, c.faultClass);
      EXPECT_EQ(U8(fault.faultCode), c.faultCode);
      EXPECT_EQ(U8(fault.faultString), c.faultString);
      EXPECT_EQ(U8(fault.faultActor), c.faultActor);
      EXPECT_EQ(U8(fault.detail), c.detail);
      // The stream lives on the stack and ends with this pass, so a reference still held would
      // point to a dead object.
      EXPECT_EQ(stream.References(), 0u);
      // A non-null marker that is never dereferenced: the null checked below can then only have
      // been written by getContentHandler.
      ISAXContentHandler* handler = reinterpret_cast<ISAXContentHandler*>(1);
      EXPECT_EQ(reader->getContentHandler(&handler), S_OK);
      EXPECT_EQ(handler, nullptr) << "the fault reader stayed the content handler";
    }
  }
}

TEST_F(FaultReading, WithoutAStreamOrAReader) {
  CSoapFault fault;
  // 7 is none of the classes the parser assigns, so a reset to 0 would be noticed.
  fault.faultClass = 7;
  EXPECT_EQ(ParseFaultDocument(nullptr, fault, reader), E_INVALIDARG);
  EXPECT_EQ(fault.faultClass, 7) << "nothing touched without a stream";

  // Compared as a difference, since other readers may already be alive when the test starts.
  const long live = LiveXmlReaderCount();
  CByteStream stream(Fault("<faultcode>soap:Server</faultcode>"));
  EXPECT_EQ(ParseFaultDocument(&stream, fault, nullptr), S_OK);
  EXPECT_EQ(fault.faultClass, 400);
  EXPECT_EQ(LiveXmlReaderCount(), live) << "the reader made for the call was not released";
}

}  // namespace
}  // namespace pemu
