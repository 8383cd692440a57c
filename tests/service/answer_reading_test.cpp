// Reading GetProductUpdate answers: one table of documents, each read whole and at several
// read sizes down to one byte, on whichever XML reader the build has.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "answer_reader.h"
#include "platform/alloc_hook.h"
#include "platform/bstr.h"
#include "platform/test_seams.h"
#include "support/reader_fixture.h"
#include "support/utf16.h"

namespace pemu {
namespace {

using test::U16;
using test::U8;

const std::string kSoap = "http://schemas.xmlsoap.org/soap/envelope/";
// A nil attribute counts only in this namespace. The row with a plain nil="true" keeps its text
// "v" instead of giving null.
const std::string kXsi = "http://www.w3.org/2001/XMLSchema-instance";
// Both prefixes are declared on the root, so any fragment placed inside can use soap: and xsi:
// without declaring them.
const std::string kEnvelopeOpen =
    "<soap:Envelope xmlns:soap=\"" + kSoap + "\" xmlns:xsi=\"" + kXsi + "\">";
// Serves as the default namespace of the response element. It is not needed for a match, as the
// row with a plain <Whatever> response element also succeeds.
const std::string kService = SERVICE_NAMESPACE_A;

// The four builders nest: Result calls Response, which calls InBody, which calls Envelope. A case
// picks the outermost level it wants to vary and writes the rest by hand.
std::string Envelope(const std::string& inside) {
  return kEnvelopeOpen + inside + "</soap:Envelope>";
}
std::string InBody(const std::string& inside) {
  return Envelope("<soap:Body>" + inside + "</soap:Body>");
}
// The default namespace set here is inherited by the elements inside, unless a case overrides it
// with a prefix or with xmlns="".
std::string Response(const std::string& inside) {
  return InBody("<GetProductUpdateResponse xmlns=\"" + kService + "\">" + inside +
                "</GetProductUpdateResponse>");
}
// Fields placed here are matched by local name, in whatever order and whatever namespace. Letter
// case matters, an unlisted name fails the read, and so does a second field of the same name, even
// when the second one is nil.
std::string Result(const std::string& fields) {
  return Response("<GetProductUpdateResult>" + fields + "</GetProductUpdateResult>");
}
// A result without this field fails, so the cases about other fields include it to be judged on
// their own content alone.
const std::string kAvailable = "<Available>true</Available>";

// A null expectation is a null BSTR; "" an empty one.
using Str = std::optional<std::string>;
// Keeps the rows of the table short, and is a different expectation from "", which stands for a
// string that is present but empty.
const Str null = std::nullopt;

// One document with its expected outcome. The value columns count only when the expected result is
// a success; for a failing row the test demands three null strings whatever the columns say.
struct AnswerCase {
  const char* label;
  std::string document;
  // S_OK for a document that is accepted, E_FAIL for one the handler refuses, and
  // XML_E_UNREADABLE_DOCUMENT for one the XML reader itself cannot get through.
  HRESULT result;
  // The text must be exactly true, false, 1 or 0, without blanks. Text split by a comment or a
  // character reference counts as one value, so "tr<!-- c -->ue" reads as true while "1<!-- c
  // -->0" fails. An answer with no result element leaves false, because Read clears the record
  // first.
  bool available;
  // An xsi:nil of "true" or "1" gives a null string, while "false" or "True" leaves an empty
  // element as "". Blanks are kept, and markup inside a field comes back as text with its
  // references resolved, so c="d&amp;e" is expected as c="d&e".
  Str productVersion, primaryUrl, secondaryUrl;
};

// The rows are built from the strings and helpers above during dynamic initialisation, which runs
// in order of definition within a translation unit. Moving the table above those constants would
// make it read strings that are not constructed yet.
const AnswerCase kCases[] = {
    // The envelope.
    {"empty envelope", "<soap:Envelope xmlns:soap=\"" + kSoap + "\"/>", S_OK, false, null, null, null},
    {"empty body", InBody(""), S_OK, false, null, null, null},
    {"full answer", Result(kAvailable + "<ProductVersion>2.0.1</ProductVersion>"
                           "<PrimaryURL>http://a/x</PrimaryURL><SecondaryURL>http://b/y</SecondaryURL>"),
     S_OK, true, "2.0.1", "http://a/x", "http://b/y"},
    {"response element of any name",
     InBody("<Whatever><GetProductUpdateResult>" + kAvailable + "</GetProductUpdateResult></Whatever>"),
     S_OK, true, null, null, null},
    {"SOAP 1.2 envelope",
     "<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\"><e:Body/></e:Envelope>",
     E_FAIL, false, null, null, null},
    {"envelope in no namespace", "<Envelope><Body/></Envelope>", E_FAIL, false, null, null, null},
    {"foreign element before the body", Envelope("<x:Extra xmlns:x=\"urn:x\"/><soap:Body/>"),
     E_FAIL, false, null, null, null},
    {"envelope-namespace extra passed over",
     Envelope("<soap:Extra><soap:Inner/>text</soap:Extra><soap:Body><r><GetProductUpdateResult>" +
              kAvailable + "</GetProductUpdateResult></r></soap:Body>"),
     S_OK, true, null, null, null},
    {"second envelope", Envelope("<soap:Envelope/>"), E_FAIL, false, null, null, null},
    {"header after the header", Envelope("<soap:Header/><soap:Header/><soap:Body/>"), E_FAIL,
     false, null, null, null},
    {"body before the envelope", "<soap:Body xmlns:soap=\"" + kSoap + "\"/>", E_FAIL, false,
     null, null, null},
    {"indentation everywhere",
     kEnvelopeOpen + "\n  <soap:Header>\n  </soap:Header>\n  <soap:Body>\n    <R xmlns=\"" +
         kService + "\">\n      <GetProductUpdateResult>\n        <Available>1</Available>\n"
                    "      </GetProductUpdateResult>\n    </R>\n  </soap:Body>\n</soap:Envelope>\n",
     S_OK, true, null, null, null},

    // Booleans.
    {"Available 1", Result("<Available>1</Available>"), S_OK, true, null, null, null},
    {"Available 0", Result("<Available>0</Available>"), S_OK, false, null, null, null},
    {"Available false", Result("<Available>false</Available>"), S_OK, false, null, null, null},
    {"Available True", Result("<Available>True</Available>"), E_FAIL, false, null, null, null},
    {"Available TRUE", Result("<Available>TRUE</Available>"), E_FAIL, false, null, null, null},
    {"Available leading blank", Result("<Available> true</Available>"), E_FAIL, false, null, null, null},
    {"Available trailing blank", Result("<Available>true </Available>"), E_FAIL, false, null, null, null},
    {"Available yes", Result("<Available>yes</Available>"), E_FAIL, false, null, null, null},
    {"Available split by a reference", Result("<Available>t&#x72;ue</Available>"), S_OK, true,
     null, null, null},
    {"Available split by a comment", Result("<Available>tr<!-- c -->ue</Available>"), S_OK,
     true, null, null, null},
    {"Available two values across a comment", Result("<Available>1<!-- c -->0</Available>"),
     E_FAIL, false, null, null, null},
    {"Available a value and more", Result("<Available>falsefalse</Available>"), E_FAIL, false,
     null, null, null},
    {"Available only the start of a value", Result("<Available>fal</Available>"), E_FAIL, false,
     null, null, null},
    {"Available empty tag", Result("<Available/>"), E_FAIL, false, null, null, null},
    {"Available without text", Result("<Available></Available>"), E_FAIL, false, null, null, null},
    {"Available nil", Result("<Available xsi:nil=\"true\"/>"), E_FAIL, false, null, null, null},
    {"Available missing", Result("<ProductVersion>1</ProductVersion>"), E_FAIL, false, null, null, null},
    {"element inside Available", Result("<Available>true<b/></Available>"), E_FAIL, false, null,
     null, null},

    // Strings.
    {"empty string", Result(kAvailable + "<ProductVersion/>"), S_OK, true, "", null, null},
    {"nil true", Result(kAvailable + "<ProductVersion xsi:nil=\"true\"/>"), S_OK, true, null, null, null},
    {"nil 1", Result(kAvailable + "<ProductVersion xsi:nil=\"1\"></ProductVersion>"), S_OK, true,
     null, null, null},
    {"nil false", Result(kAvailable + "<ProductVersion xsi:nil=\"false\"/>"), S_OK, true, "", null, null},
    {"nil True", Result(kAvailable + "<ProductVersion xsi:nil=\"True\"/>"), S_OK, true, "", null, null},
    {"nil in no namespace", Result(kAvailable + "<ProductVersion nil=\"true\">v</ProductVersion>"),
     S_OK, true, "v", null, null},
    {"blanks kept", Result(kAvailable + "<ProductVersion> 1.2.3 </ProductVersion>"), S_OK, true,
     " 1.2.3 ", null, null},
    {"reference resolved", Result(kAvailable + "<PrimaryURL>a&amp;b</PrimaryURL>"), S_OK, true,
     null, "a&b", null},
    {"nested markup kept",
     Result(kAvailable + "<SecondaryURL>x<b c=\"d&amp;e\">y</b>z</SecondaryURL>"), S_OK, true,
     null, null, "x<b c=\"d&e\">y</b>z"},
    {"nested prefixed markup",
     Result(kAvailable + "<ProductVersion>a<q:i xmlns:q=\"urn:q\" q:k=\"1\" j=\"2\"><q:e/></q:i>"
                         "</ProductVersion>"),
     S_OK, true, "a<q:i q:k=\"1\" j=\"2\"><q:e/></q:i>", null, null},
    {"an empty element, however written, is gathered as short as it can be",
     Result(kAvailable + "<ProductVersion><e k=\"v\"></e><f> </f><g><h/></g></ProductVersion>"),
     S_OK, true, "<e k=\"v\"/><f> </f><g><h/></g>", null, null},
    {"CDATA and non-ASCII",
     Result(kAvailable + "<ProductVersion><![CDATA[<1>]]>\xC3\xA9&#x1F600;</ProductVersion>"),
     S_OK, true, "<1>\xC3\xA9\xF0\x9F\x98\x80", null, null},
    {"element inside a nil string",
     Result(kAvailable + "<ProductVersion xsi:nil=\"true\"><x/></ProductVersion>"), E_FAIL,
     false, null, null, null},
    {"text inside a nil string ignored",
     Result(kAvailable + "<ProductVersion xsi:nil=\"true\">ignored</ProductVersion>"), S_OK,
     true, null, null, null},

    // Matching.
    {"fields out of order",
     Result("<SecondaryURL>s</SecondaryURL>" + kAvailable + "<ProductVersion>p</ProductVersion>"),
     S_OK, true, "p", null, "s"},
    {"fields with a prefix or another namespace",
     Result("<o:Available xmlns:o=\"urn:other\">1</o:Available><ProductVersion xmlns=\"\">p"
            "</ProductVersion><soap:PrimaryURL>u</soap:PrimaryURL>"),
     S_OK, true, "p", "u", null},
    {"second Available", Result(kAvailable + kAvailable), E_FAIL, false, null, null, null},
    {"second ProductVersion",
     Result(kAvailable + "<ProductVersion>a</ProductVersion><ProductVersion>b</ProductVersion>"),
     E_FAIL, false, null, null, null},
    {"second ProductVersion nil",
     Result(kAvailable + "<ProductVersion>a</ProductVersion><ProductVersion xsi:nil=\"1\"/>"),
     E_FAIL, false, null, null, null},
    {"unlisted field", Result(kAvailable + "<Notes>n</Notes>"), E_FAIL, false, null, null, null},
    {"input parameter in the answer", Response("<ProductID>p</ProductID>"), E_FAIL, false,
     null, null, null},
    {"case differs", Result("<available>true</available>"), E_FAIL, false, null, null, null},
    {"response without result", Response(""), S_OK, false, null, null, null},
    {"result nil", Response("<GetProductUpdateResult xsi:nil=\"true\"/>"), E_FAIL, false, null,
     null, null},
    {"bare answer", InBody("<GetProductUpdateResult>" + kAvailable + "</GetProductUpdateResult>"),
     E_FAIL, false, null, null, null},
    {"fault with a faultcode in a 200 answer",
     InBody("<soap:Fault><faultcode>soap:Server</faultcode></soap:Fault>"), E_FAIL, false,
     null, null, null},
    {"empty fault in a 200 answer", InBody("<soap:Fault/>"), S_OK, false, null, null, null},
    {"element after the response element",
     InBody("<R/><Other/>"), E_FAIL, false, null, null, null},
    {"body again inside the body", InBody("<R/><soap:Body/>"), E_FAIL, false, null, null, null},
    {"result after the response element",
     InBody("<R/><GetProductUpdateResult>" + kAvailable + "</GetProductUpdateResult>"), S_OK,
     true, null, null, null},
    {"result after the body",
     Envelope("<soap:Body><R/></soap:Body><GetProductUpdateResult>" + kAvailable +
              "</GetProductUpdateResult>"),
     S_OK, true, null, null, null},
    {"second result after the response element",
     InBody("<R><GetProductUpdateResult>" + kAvailable + "</GetProductUpdateResult></R>"
            "<GetProductUpdateResult>" + kAvailable + "</GetProductUpdateResult>"),
     E_FAIL, false, null, null, null},
    {"partial strings freed on a late failure",
     Result("<ProductVersion>p</ProductVersion><PrimaryURL>u</PrimaryURL>" + kAvailable +
            "<Notes/>"),
     E_FAIL, false, null, null, null},

    // The header.
    {"header entries passed over",
     Envelope("<soap:Header><h:A xmlns:h=\"urn:h\"><h:B x=\"1\"><Available>no</Available></h:B>t"
              "</h:A><C soap:mustUnderstand=\"0\"><D/></C><E soap:mustUnderstand=\"false\"/>"
              "<F mustUnderstand=\"1\"/></soap:Header><soap:Body><R><GetProductUpdateResult>" +
              kAvailable + "</GetProductUpdateResult></R></soap:Body>"),
     S_OK, true, null, null, null},
    {"mustUnderstand 1", Envelope("<soap:Header><A soap:mustUnderstand=\"1\"/></soap:Header><soap:Body/>"),
     E_FAIL, false, null, null, null},
    {"mustUnderstand true",
     Envelope("<soap:Header><A soap:mustUnderstand=\"true\"/></soap:Header><soap:Body/>"), E_FAIL,
     false, null, null, null},
    {"mustUnderstand with a blank",
     Envelope("<soap:Header><A soap:mustUnderstand=\" 1\"/></soap:Header><soap:Body/>"), E_FAIL,
     false, null, null, null},

    // Documents the reader itself refuses.
    {"empty document", "", XML_E_UNREADABLE_DOCUMENT, false, null, null, null},
    {"not well-formed", Result(kAvailable).substr(0, 200), XML_E_UNREADABLE_DOCUMENT, false,
     null, null, null},
    {"document type", "<!DOCTYPE soap:Envelope>" + Result(kAvailable), XML_E_UNREADABLE_DOCUMENT,
     false, null, null, null},
    {"bad UTF-8", Result(kAvailable + "<ProductVersion>\xFF</ProductVersion>"),
     XML_E_UNREADABLE_DOCUMENT, false, null, null, null},
};

// The length comes from SysStringLen, not from a terminator, so a stray null character inside the
// string would show up as a difference. Null is tested apart because a view of no characters would
// print like an empty string.
std::string Show(BSTR s) { return s == nullptr ? "(null)" : "\"" + U8(std::u16string_view(s, SysStringLen(s))) + "\""; }
// Spells an expectation the same way as the overload above, so one string comparison checks both
// the null state and the text. A real text always carries quotes and cannot be mistaken for
// (null).
std::string Show(const Str& s) { return s ? "\"" + *s + "\"" : "(null)"; }

class AnswerReading : public test::ReaderTest {
 protected:
  // One handler serves all the reads of a test, so anything a document left behind, above all
  // after a failure, would show in the documents that follow.
  test::CAnswerReader handler;
};

// SysFreeString accepts null, so this also suits a failed read. The pointers are not reset, so a
// record must not be passed here twice. ProductID is left alone because it is not part of the
// result.
void FreeResult(GetProductUpdateResult& r) {
  SysFreeString(r.ProductVersion);
  SysFreeString(r.PrimaryURL);
  SysFreeString(r.SecondaryURL);
}

// Results must not depend on where the reads cut the document. At one byte per read every tag,
// reference and multi-byte character is split: the two bytes C3 A9 of one letter, for example,
// arrive separately.
TEST_F(AnswerReading, EveryDocumentReadsAlikeWholeAndInPieces) {
  // The first size exceeds every document in the table, so each is delivered whole; the others cut
  // it into pieces.
  for (std::uint32_t readSize : {0xFFFFFFFFu, 1u, 2u, 3u, 13u, 2048u}) {
    for (const AnswerCase& c : kCases) {
      // All cases share the same expectations below, so the label and read size are what identify
      // a failing combination.
      SCOPED_TRACE(std::string(c.label) + ", read size " + std::to_string(readSize));
      // Taken anew for each document, so that a leaked string is charged to the case that leaked
      // it.
      const long live = LiveBstrCount();
      // Left uninitialised on purpose of no value: Read zeroes the whole record before it parses.
      GetProductUpdateParams params;
      const HRESULT hr = handler.Read(reader, c.document, readSize, params);
      EXPECT_EQ(hr, c.result);
      GetProductUpdateResult& r = params.GetProductUpdateResult;
      // Branches on the expected result, not on hr, so an unexpected failure is also compared with
      // the values the row promises.
      if (Succeeded(c.result)) {
        EXPECT_EQ(r.Available, c.available);
        EXPECT_EQ(Show(r.ProductVersion), Show(c.productVersion));
        EXPECT_EQ(Show(r.PrimaryURL), Show(c.primaryUrl));
        EXPECT_EQ(Show(r.SecondaryURL), Show(c.secondaryUrl));
      } else {
        // Read releases the output strings after a failure and must leave null behind. The live
        // count below could not reveal a surviving string, because FreeResult would free it first;
        // these checks do.
        EXPECT_EQ(r.ProductVersion, nullptr);
        EXPECT_EQ(r.PrimaryURL, nullptr);
        EXPECT_EQ(r.SecondaryURL, nullptr);
      }
      FreeResult(r);
      // Catches the opposite mistake to the null checks: a string that was allocated but is no
      // longer reachable through the record.
      EXPECT_EQ(LiveBstrCount(), live);
    }
  }
}

// The override of ReportFault in CAnswerReader counts the call and stores the class before passing
// it to the base handler, which makes the report visible here.
TEST_F(AnswerReading, AMustUnderstandEntryIsReportedThroughTheFaultHook) {
  GetProductUpdateParams params;
  // Seven bytes per read cut the mustUnderstand attribute apart, so the entry must be recognised
  // from its assembled name and value.
  EXPECT_EQ(handler.Read(reader, Envelope("<soap:Header><A soap:mustUnderstand=\"1\"/>"
                                          "</soap:Header><soap:Body/>"),
                         7, params),
            E_FAIL);
  // Exactly one report is expected: a refused header entry must not be reported again while the
  // read is being wound up.
  EXPECT_EQ(handler.faultReports, 1);
  EXPECT_EQ(handler.lastFaultClass, 200);
}

// Drives the handler by hand, without Read or a document, to look at the release step alone. The
// record holds one input string, two output strings and a null PrimaryURL.
TEST_F(AnswerReading, ReleaseOutputValuesFreesOnlyTheAnswerStrings) {
  GetProductUpdateParams params{};
  CBstrHolder id(SysAllocString(u"borrowed"));
  params.ProductID = id.Get();
  params.GetProductUpdateResult.Available = true;
  params.GetProductUpdateResult.ProductVersion = SysAllocString(u"1");
  params.GetProductUpdateResult.SecondaryURL = SysAllocString(u"2");
  // Counted once all three strings exist, so a count of live - 2 below means that both answer
  // strings went and ProductID stayed.
  const long live = LiveBstrCount();
  handler.SetClient(true);
  handler.SetParamsPointer(&params);
  // The state is pushed with the header table's entry for this operation. ASSERT ends the test if
  // that fails, as the checks after it rely on this setup.
  ASSERT_EQ(handler.PushInitialState(OPERATION_GET_PRODUCT_UPDATE, &handler,
                                     TableEntry(g_HeaderTable, OPERATION_GET_PRODUCT_UPDATE)),
            S_OK);
  handler.ReleaseOutputValues();
  EXPECT_EQ(LiveBstrCount(), live - 2);
  // The pointers must be reset as well as freed, otherwise the second call below would free the
  // same strings again.
  EXPECT_EQ(params.GetProductUpdateResult.ProductVersion, nullptr);
  EXPECT_EQ(params.GetProductUpdateResult.SecondaryURL, nullptr);
  // Only strings are released; the flag keeps its value, so a caller cannot take a release for a
  // clearing of the record.
  EXPECT_TRUE(params.GetProductUpdateResult.Available);
  EXPECT_EQ(params.ProductID, id.Get());
  handler.ReleaseOutputValues();  // nothing left to free
  EXPECT_EQ(LiveBstrCount(), live - 2);
  // The record is local to this body, while the handler belongs to the fixture and outlives it.
  // Dropping the state and the pointer here keeps the handler from referring to a record that is
  // gone.
  handler.DropStateStack();
  handler.SetParamsPointer(nullptr);
}

// Covers the COM side of the handler: which interfaces it answers to, how it counts references,
// and what it does with a null stream.
TEST_F(AnswerReading, IdentityAndParseArguments) {
  void* out = nullptr;
  EXPECT_EQ(handler.QueryInterface(IID_ISAXContentHandler, &out), S_OK);
  EXPECT_EQ(out, static_cast<ISAXContentHandler*>(&handler));
  EXPECT_EQ(handler.QueryInterface(IID_IUnknown, &out), S_OK);
  // At this point out still holds the handler from the query before, so the null check that
  // follows proves that a refused query overwrites it.
  EXPECT_EQ(handler.QueryInterface(IID_ISAXXMLReader, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(handler.QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  // Both calls return 1, so references do not decide the lifetime of the handler, which is a plain
  // member of the fixture. That is why the successful queries above are not paired with a Release.
  EXPECT_EQ(handler.AddRef(), 1u);
  EXPECT_EQ(handler.Release(), 1u);
  // With a reader set, the missing stream is the only thing left for ParseAnswer to refuse.
  handler.SetReader(reader);
  EXPECT_EQ(handler.ParseAnswer(nullptr), E_INVALIDARG);
}

// Fails allocation N = 0, 1, 2, ... while a full answer is read: each run succeeds or gives
// E_OUTOFMEMORY, and no string outlives it.
TEST_F(AnswerReading, MemoryExhaustionAtAnyAllocationGivesOutOfMemoryAndLeaksNothing) {
  // One read passes through a header entry, a string of 300 characters followed by markup, a short
  // string and an empty one. Available comes after two strings, so a late failure strikes while
  // finished strings are already stored and have to be released.
  const std::string document = Envelope(
      "<soap:Header><h:A xmlns:h=\"urn:h\"><h:B/></h:A></soap:Header><soap:Body><R xmlns=\"" +
      kService + "\"><GetProductUpdateResult><ProductVersion>" + std::string(300, 'v') +
      "<i a=\"b\">x</i></ProductVersion><PrimaryURL>http://a/</PrimaryURL>" + kAvailable +
      "<SecondaryURL></SecondaryURL></GetProductUpdateResult></R></soap:Body>");
  const long live = LiveBstrCount();
  bool completed = false;
  int failures = 0;
  // The limit only guards against a loop without end. If it is ever reached, completed is still
  // false and the check after the loop fails.
  for (long n = 0; n < 10000 && !completed; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    GetProductUpdateParams params;
    HRESULT hr;
    bool triggered;
    {
      // The failure is armed for this block alone. The checks after it build strings of their own,
      // and an injected failure there would break the test instead of the read.
      alloc_hook::ScopedFailAt failAt(n);
      hr = handler.Read(reader, document, 5, params);
      triggered = alloc_hook::Triggered();
    }
    // A success may still have met the injected failure, if the code could do without that
    // allocation; the strings must then be right all the same.
    if (hr == S_OK) {
      EXPECT_EQ(Show(params.GetProductUpdateResult.PrimaryURL), "\"http://a/\"");
      EXPECT_EQ(Show(params.GetProductUpdateResult.SecondaryURL), "\"\"");
      // The loop ends at the first success that no injected failure touched. If a read made 12
      // allocations, n = 0 to 11 would each hit one and n = 12 would hit none, proving that every
      // allocation had its turn.
      completed = !triggered;
    } else {
      // The exact code matters: running short of memory must not look like an unreadable document
      // or a refused answer.
      EXPECT_EQ(hr, E_OUTOFMEMORY);
      // A failure without an injected cause would mean the document itself is refused, and the
      // loop would prove nothing.
      EXPECT_TRUE(triggered);
      ++failures;
    }
    // Frees what a successful run returned, so that the count can be held against the same
    // starting level after every run.
    FreeResult(params.GetProductUpdateResult);
    EXPECT_EQ(LiveBstrCount(), live);
  }
  EXPECT_TRUE(completed);
  EXPECT_GE(failures, 4) << "the strings, the state stack and the text gathering all allocate";
}

}  // namespace
}  // namespace pemu
