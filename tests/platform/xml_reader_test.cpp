// The XML reader seam as the core sees it, on either backend: the same documents must give
// the same events, whatever the read size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com.h"
#include "platform/sax.h"
#include "platform/test_seams.h"
#include "support/byte_stream.h"
#include "support/reader_fixture.h"
#include "support/test_thread.h"
#include "support/utf16.h"

namespace pemu {
namespace {

using test::CByteStream;
using test::U16;
using test::U8;

// Callbacks hand over a pointer and a length, so the length alone bounds the run. Coming back as
// UTF-8, it can be compared with plain byte strings: the euro sign, one unit, becomes three bytes.
std::string Text(const char16_t* p, int n) { return U8(std::u16string_view(p, n)); }

// Writes every event as one line; can fail a chosen event or hand the reader to another
// handler from inside a callback.
class CRecorder final : public ISAXContentHandler {
 public:
  // One line per callback, in the order received, so comparing the whole vector also checks order
  // and absence of extra events.
  std::vector<std::string> events;
  // Must equal the whole line as Note records it, attributes included, not just the event's first
  // word.
  std::string failOn;  // an event line that returns `failWith`
  HRESULT failWith = E_FAIL;
  // Needed only for a handover; while it is null, handOverOn has no effect.
  ISAXXMLReader* reader = nullptr;
  std::string handOverOn;  // an event line after which `next` receives the events
  // Borrowed, like `reader`: the test must keep the next handler alive until the parse is over.
  ISAXContentHandler* next = nullptr;

  HRESULT QueryInterface(const IID&, void**) noexcept override { return E_NOINTERFACE; }
  // The recorders are locals of the tests, so counting is a dummy and Release never deletes. The
  // reader must therefore be made to let go of the handler before it leaves its scope.
  std::uint32_t AddRef() noexcept override { return 1; }
  std::uint32_t Release() noexcept override { return 1; }
  // No expected list contains this line, so a reader that offers a locator fails the exact
  // comparisons.
  HRESULT putDocumentLocator(void*) noexcept override { return Note("locator"); }
  HRESULT startDocument() noexcept override { return Note("startDocument"); }
  HRESULT endDocument() noexcept override { return Note("endDocument"); }
  // The default namespace has an empty prefix: xmlns="urn:d" is recorded as "map =urn:d", and its
  // end as "unmap " with the trailing blank.
  HRESULT startPrefixMapping(const char16_t* p, int pn, const char16_t* u, int un) noexcept override {
    return Note("map " + Text(p, pn) + "=" + Text(u, un));
  }
  HRESULT endPrefixMapping(const char16_t* p, int pn) noexcept override {
    return Note("unmap " + Text(p, pn));
  }
  HRESULT startElement(const char16_t* u, int un, const char16_t* l, int ln, const char16_t* q,
                       int qn, ISAXAttributes* a) noexcept override {
    // The form is "start {uri}local qualified", then " name=value" for each attribute in index
    // order. An element without a namespace gives empty braces, as in "start {}r r".
    std::string line = "start {" + Text(u, un) + "}" + Text(l, ln) + " " + Text(q, qn);
    int count = 0;
    a->getLength(&count);
    for (int i = 0; i < count; ++i) {
      const char16_t* name;
      const char16_t* value;
      int nameLength, valueLength;
      a->getQName(i, &name, &nameLength);
      a->getValue(i, &value, &valueLength);
      line += " " + Text(name, nameLength) + "=" + Text(value, valueLength);
    }
    return Note(line);
  }
  HRESULT endElement(const char16_t* u, int un, const char16_t* l, int ln, const char16_t* q,
                     int qn) noexcept override {
    return Note("end {" + Text(u, un) + "}" + Text(l, ln) + " " + Text(q, qn));
  }
  HRESULT characters(const char16_t* t, int n) noexcept override {
    return Note("chars " + Text(t, n));
  }
  HRESULT ignorableWhitespace(const char16_t* t, int n) noexcept override {
    return Note("ignorable " + Text(t, n));
  }
  HRESULT processingInstruction(const char16_t* t, int tn, const char16_t* d, int dn) noexcept override {
    return Note("pi " + Text(t, tn) + " " + Text(d, dn));
  }
  HRESULT skippedEntity(const char16_t* n, int nn) noexcept override {
    return Note("skipped " + Text(n, nn));
  }

 private:
  // The line is stored before anything else happens, so a failing event is still the last one in
  // `events`. The handover comes next, and only then is the return code chosen.
  HRESULT Note(const std::string& line) {
    events.push_back(line);
    // This exchanges the handler while the reader is still inside the callback; the current event
    // stays with this recorder.
    if (line == handOverOn && reader != nullptr) reader->putContentHandler(next);
    return line == failOn ? failWith : S_OK;
  }
};

class XmlReader : public test::ReaderTest {
 protected:
  // Runs one document through the fixture's reader and returns the parse result. The stream and
  // the VARIANT are locals, so the reader may hold no reference to the stream once parse has
  // returned.
  HRESULT Parse(std::string_view doc, std::uint32_t readSize, ISAXContentHandler* handler) {
    reader->putContentHandler(handler);
    CByteStream stream(doc, readSize);
    VARIANT source{VT_UNKNOWN, &stream};
    const HRESULT hr = reader->parse(source);
    EXPECT_EQ(stream.References(), 0u) << "the reader kept a reference to the stream";
    reader->putContentHandler(nullptr);  // the handler lives no longer than this call
    return hr;
  }

};

// The cast is needed because the value does not fit a signed 32-bit number. It differs from
// E_FAIL, so a test can tell the stream's own code from a general failure.
constexpr HRESULT kStreamFailure = static_cast<HRESULT>(0x80070005);  // access denied
// The small sizes cut tags, references and multi-byte characters at many different places; the
// last one sets no practical limit.
const std::uint32_t kReadSizes[] = {1, 2, 3, 5, 7, 64, 0xFFFFFFFFu};

TEST_F(XmlReader, ReportsNamesPrefixesAttributesAndTextAlikeAtEveryReadSize) {
  const std::string doc =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<p:root xmlns:p=\"urn:p\" xmlns=\"urn:d\" a=\"1\" p:b=\"x&amp;y\">"
      "<child>t\xC3\xA9xt &#x1F600; &lt;ok&gt;</child><?target some data?>"
      "<p:leaf/></p:root>";
  // Mappings are reported before their element and undone after it in reverse order. The xmlns
  // declarations do not appear among the attributes, and neither the XML declaration nor the
  // processing instruction gives an event. The unprefixed child takes the default namespace urn:d.
  const std::vector<std::string> expected = {
      "startDocument",
      "map p=urn:p",
      "map =urn:d",
      "start {urn:p}root p:root a=1 p:b=x&y",
      "start {urn:d}child child",
      "chars t\xC3\xA9xt \xF0\x9F\x98\x80 <ok>",
      "end {urn:d}child child",
      "start {urn:p}leaf p:leaf",
      "end {urn:p}leaf p:leaf",
      "end {urn:p}root p:root",
      "unmap ",
      "unmap p",
      "endDocument",
  };
  for (std::uint32_t size : kReadSizes) {
    SCOPED_TRACE("read size " + std::to_string(size));
    CRecorder recorder;
    EXPECT_EQ(Parse(doc, size, &recorder), S_OK);
    EXPECT_EQ(recorder.events, expected);
  }
}

// Text is collected until the next element tag. Here a, &, b, <c>, d (&#x64;), one line feed for
// CR LF, e and f become the single run "a&b<c>d\nef"; only <i/> starts a new one. At read size 1
// even CR and LF come in separate reads.
TEST_F(XmlReader, OneStretchOfTextIsOneRunWhateverSplitsIt) {
  // References, CDATA, a comment and a CR LF line end all split the parser's own runs.
  const std::string doc = "<r>a&amp;b<![CDATA[<c>]]>&#x64;\r\ne<!-- note -->f<?pi x?><i/>g\n</r>";
  for (std::uint32_t size : kReadSizes) {
    SCOPED_TRACE("read size " + std::to_string(size));
    CRecorder recorder;
    EXPECT_EQ(Parse(doc, size, &recorder), S_OK);
    const std::vector<std::string> expected = {
        "startDocument", "start {}r r", "chars a&b<c>d\nef", "start {}i i",
        "end {}i i",     "chars g\n",   "end {}r r",         "endDocument"};
    EXPECT_EQ(recorder.events, expected);
  }
}

TEST_F(XmlReader, RefusesDocumentsItCannotOrMustNotRead) {
  const struct {
    const char* label;
    // Held as std::string because the UTF-16 rows contain null bytes. Their length must be given:
    // 2 bytes of mark plus 16 characters of 2 bytes make 34, and without it the string would end
    // at the first null.
    std::string doc;
  } cases[] = {
      {"empty", ""},
      {"only blanks", "  \n"},
      {"unclosed", "<r>"},
      {"mismatched end tag", "<r></s>"},
      {"two roots", "<a/><b/>"},
      {"text after root", "<a/>x"},
      {"undeclared prefix", "<p:r/>"},
      {"bad UTF-8", "<r>\xC3\x28</r>"},
      {"undefined entity", "<r>&nope;</r>"},
      {"document type", "<!DOCTYPE r><r/>"},
      {"internal entity", "<!DOCTYPE r [<!ENTITY e \"boom\">]><r>&e;</r>"},
      {"document type after a prolog",
       "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- a -- b --><?p <!DOCTYPE?><!DOCTYPE r SYSTEM \"x\"><r/>"},
      {"document type in UTF-16",
       std::string("\xFF\xFE<\0!\0D\0O\0C\0T\0Y\0P\0E\0 \0r\0>\0<\0r\0/\0>\0", 34)},
  };
  for (const auto& c : cases) {
    for (std::uint32_t size : {1u, 0xFFFFFFFFu}) {
      SCOPED_TRACE(std::string(c.label) + ", read size " + std::to_string(size));
      CRecorder recorder;
      EXPECT_EQ(Parse(c.doc, size, &recorder), XML_E_UNREADABLE_DOCUMENT);
      // A refusal may come after some events were already delivered, so they are not compared as a
      // whole. What must not appear is the entity's text or the closing endDocument.
      for (const std::string& e : recorder.events) {
        EXPECT_EQ(e.find("boom"), std::string::npos) << "an entity was expanded";
        EXPECT_NE(e, "endDocument");
      }
    }
  }
}

TEST_F(XmlReader, ReadsWhatOnlyLooksLikeADocumentTypeDeclaration) {
  // The words stand in a comment, a processing instruction, escaped text and a CDATA section, none
  // of which declares anything. The UTF-16 document, 2 + 8 * 2 = 18 bytes, shows that the encoding
  // alone is no reason for refusal.
  const std::string docs[] = {
      "<?xml version=\"1.0\"?><!-- <!DOCTYPE r> --><?p <!DOCTYPE?><r>&lt;!DOCTYPE</r>",
      "<r><![CDATA[<!DOCTYPE r>]]></r>",
      std::string("\xFF\xFE<\0r\0>\0x\0<\0/\0r\0>\0", 18),
  };
  for (const std::string& doc : docs) {
    for (std::uint32_t size : {1u, 0xFFFFFFFFu}) {
      CRecorder recorder;
      EXPECT_EQ(Parse(doc, size, &recorder), S_OK) << doc;
      EXPECT_EQ(recorder.events.back(), "endDocument");
    }
  }
}

TEST_F(XmlReader, AFailingCallbackStopsTheParseWithItsCode) {
  const std::string doc = "<r><a>text</a><b/></r>";
  for (HRESULT code : {E_INVALIDARG, E_OUTOFMEMORY, E_FAIL}) {
    CRecorder recorder;
    // The failing event lies in the middle of the document, so </a>, <b/> and the end of the
    // document would all still follow if the reader went on.
    recorder.failOn = "chars text";
    recorder.failWith = code;
    EXPECT_EQ(Parse(doc, 2, &recorder), code);
    EXPECT_EQ(recorder.events.back(), "chars text") << "events after the failure";
  }
  // Anything but exactly S_OK stops it, with a failure code.
  CRecorder recorder;
  recorder.failOn = "start {}a a";
  // S_FALSE is a success code, so a reader that only tested for failure would carry on. It is also
  // not returned as it is, since the caller would then take the stopped parse for a success: it
  // becomes E_FAIL.
  recorder.failWith = S_FALSE;
  EXPECT_EQ(Parse(doc, 0xFFFFFFFFu, &recorder), E_FAIL);
  EXPECT_EQ(recorder.events.back(), "start {}a a");
}

// The first recorder sees <a> open and hands over, so "in a", <x/> and the end of <a> go to the
// second. That one hands back within the end event, and "after" is the first recorder's again.
TEST_F(XmlReader, AHandlerExchangedInACallbackTakesOverAtTheNextEvent) {
  CRecorder second;
  CRecorder first;
  first.reader = reader;
  first.handOverOn = "start {}a a";
  first.next = &second;
  // The two recorders point at each other, so both must exist before either is wired up and must
  // outlive the parse.
  second.reader = reader;
  second.handOverOn = "end {}a a";
  second.next = &first;
  EXPECT_EQ(Parse("<r><a>in a<x/></a>after</r>", 1, &first), S_OK);
  const std::vector<std::string> firstEvents = {"startDocument", "start {}r r", "start {}a a",
                                                "chars after", "end {}r r", "endDocument"};
  const std::vector<std::string> secondEvents = {"chars in a", "start {}x x", "end {}x x",
                                                 "end {}a a"};
  EXPECT_EQ(first.events, firstEvents);
  EXPECT_EQ(second.events, secondEvents);
}

std::string Repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}
// Nested(2) gives <a><a></a></a>: the argument is the greatest depth, not a number of siblings.
std::string Nested(std::size_t depth) { return Repeat("<a>", depth) + Repeat("</a>", depth); }
// Attributes(1, 1) gives ` xmlns:p0="u" a0="v"`. The leading blank lets it follow an element name
// directly, and the numbers keep the names distinct, as a repeated attribute would make the
// document malformed.
std::string Attributes(std::size_t count, std::size_t declarations = 0) {
  std::string out;
  for (std::size_t i = 0; i < declarations; ++i) out += " xmlns:p" + std::to_string(i) + "=\"u\"";
  for (std::size_t i = 0; i < count; ++i) out += " a" + std::to_string(i) + "=\"v\"";
  return out;
}

TEST_F(XmlReader, HoldsEveryDocumentToTheSameLimitsOnBothBuilds) {
  // Names are measured in UTF-16 units, not in bytes: "\xC3\xA9" is one unit.
  const std::string e1024 = Repeat("\xC3\xA9", 1024);
  // The limits are 256 open elements, 1024 attributes with declarations counted in, and 1024 units
  // for a name or URI. A prefix and its colon count too: "p:" plus 1022 letters is just allowed.
  // The sibling row opens 511 elements but never more than 256 at once, so depth must fall again
  // at each end tag.
  const struct {
    const char* label;
    std::string doc;
    bool reads;
  } cases[] = {
      {"256 nested elements", Nested(256), true},
      {"257 nested elements", Nested(257), false},
      {"256 deep again after a sibling", "<r>" + Nested(255) + Nested(255) + "</r>", true},
      {"1024 attributes", "<r" + Attributes(1024) + "/>", true},
      {"1025 attributes", "<r" + Attributes(1025) + "/>", false},
      {"1025 attributes deeper down", "<r><s" + Attributes(1025) + "/></r>", false},
      {"1000 declarations and 24 attributes", "<r" + Attributes(24, 1000) + "/>", true},
      {"1000 declarations and 25 attributes", "<r" + Attributes(25, 1000) + "/>", false},
      {"1025 declarations", "<r" + Attributes(0, 1025) + "/>", false},
      {"element name of 1024 units", "<" + e1024 + "/>", true},
      {"element name of 1025 units", "<" + e1024 + "e/>", false},
      {"prefixed name of 1024 units", "<p:" + Repeat("n", 1022) + " xmlns:p=\"u\"/>", true},
      {"prefixed name of 1025 units", "<p:" + Repeat("n", 1023) + " xmlns:p=\"u\"/>", false},
      {"attribute name of 1025 units", "<r " + Repeat("n", 1025) + "=\"v\"/>", false},
      {"declared prefix of 1025 units", "<r xmlns:" + Repeat("n", 1025) + "=\"u\"/>", false},
      {"namespace URI of 1024 units", "<r xmlns:p=\"" + Repeat("u", 1024) + "\"/>", true},
      {"namespace URI of 1025 units", "<r xmlns:p=\"" + Repeat("u", 1025) + "\"/>", false},
      {"default namespace URI of 1025 units", "<r xmlns=\"" + Repeat("u", 1025) + "\"/>", false},
#ifndef _WIN32
      // Measured in units too (Wine's reader fails a long non-ASCII URI read in pieces).
      {"namespace URI of 1024 two-byte units", "<r xmlns:p=\"" + e1024 + "\"/>", true},
      {"namespace URI of 1025 units, 1024 of them two bytes", "<r xmlns:p=\"" + e1024 + "u\"/>", false},
#endif
      // Every attribute's name is measured, not only the first one's.
      {"a third attribute name of 1024 units", "<r a=\"1\" b=\"2\" " + Repeat("n", 1024) + "=\"v\"/>", true},
      {"a third attribute name of 1025 units", "<r a=\"1\" b=\"2\" " + Repeat("n", 1025) + "=\"v\"/>", false},
  };
  for (const auto& c : cases) {
    for (std::uint32_t size : {7u, 0xFFFFFFFFu}) {
      SCOPED_TRACE(std::string(c.label) + ", read size " + std::to_string(size));
      CRecorder recorder;
      EXPECT_EQ(Parse(c.doc, size, &recorder), c.reads ? S_OK : XML_E_UNREADABLE_DOCUMENT);
      // Compares two truths: a document that reads must end with endDocument, and a refused one
      // must not, whatever it reported before the limit was met.
      EXPECT_EQ(recorder.events.back() == "endDocument", c.reads);
    }
  }
}

// Looks attributes up while the element is reported.
class CAttributeProbe final : public ISAXContentHandler {
 public:
  // One line per lookup, in the order startElement makes them.
  std::vector<std::string> found;
  HRESULT QueryInterface(const IID&, void**) noexcept override { return E_NOINTERFACE; }
  std::uint32_t AddRef() noexcept override { return 1; }
  std::uint32_t Release() noexcept override { return 1; }
  HRESULT putDocumentLocator(void*) noexcept override { return S_OK; }
  HRESULT startDocument() noexcept override { return S_OK; }
  HRESULT endDocument() noexcept override { return S_OK; }
  HRESULT startPrefixMapping(const char16_t*, int, const char16_t*, int) noexcept override { return S_OK; }
  HRESULT endPrefixMapping(const char16_t*, int) noexcept override { return S_OK; }
  HRESULT endElement(const char16_t*, int, const char16_t*, int, const char16_t*, int) noexcept override { return S_OK; }
  HRESULT characters(const char16_t*, int) noexcept override { return S_OK; }
  HRESULT ignorableWhitespace(const char16_t*, int) noexcept override { return S_OK; }
  HRESULT processingInstruction(const char16_t*, int, const char16_t*, int) noexcept override { return S_OK; }
  HRESULT skippedEntity(const char16_t*, int) noexcept override { return S_OK; }
  HRESULT startElement(const char16_t*, int, const char16_t*, int, const char16_t*, int,
                       ISAXAttributes* a) noexcept override {
    const std::u16string ns = u"urn:n";
    const char16_t* v;
    int vn;
    // A value no lookup can give, so an index reported as found but never written would show up as
    // "index -7".
    int index = -7;
    // The lookup runs as the argument, before this body, so `v` and `vn` are set by the time they
    // are read. They are read only on S_OK; E_INVALIDARG counts as not found, and any other code
    // leaves a " ?" that matches no expected line.
    auto note = [&](const std::string& what, HRESULT hr) {
      found.push_back(what + (hr == S_OK ? "=" + Text(v, vn) : hr == E_INVALIDARG ? " missing" : " ?"));
    };
    note("{urn:n}x", a->getValueFromName(ns.data(), 5, u"x", 1, &v, &vn));
    note("n:x", a->getValueFromQName(u"n:x", 3, &v, &vn));
    // An attribute without a prefix belongs to no namespace, even where a default one is declared,
    // so it is found under the empty URI.
    note("{}x", a->getValueFromName(u"", 0, u"x", 1, &v, &vn));
    note("x", a->getValueFromQName(u"x", 1, &v, &vn));
    // A qualified name is not a local name: "n:x" must be missing here although the lookup by
    // qualified name finds it.
    note("{}n:x", a->getValueFromName(u"", 0, u"n:x", 3, &v, &vn));
    note("{urn:n}y", a->getValueFromName(ns.data(), 5, u"y", 1, &v, &vn));
    found.push_back(a->getIndexFromName(ns.data(), 5, u"x", 1, &index) == S_OK
                        ? "index " + std::to_string(index) : "no index");
    found.push_back(a->getIndexFromQName(u"x", 1, &index) == S_OK
                        ? "index " + std::to_string(index) : "no index");
    return S_OK;
  }
};

TEST_F(XmlReader, AttributesAreFoundByNamespaceAndLocalNameByQualifiedNameAndByIndex) {
  CAttributeProbe probe;
  EXPECT_EQ(Parse("<r xmlns:n=\"urn:n\" x=\"plain\" n:x=\"spaced\"/>", 3, &probe), S_OK);
  // Both attributes have the local name x, so only the namespace or the prefix tells them apart.
  // The xmlns:n declaration takes no index: x is 0 and n:x is 1.
  const std::vector<std::string> expected = {
      "{urn:n}x=spaced", "n:x=spaced", "{}x=plain", "x=plain", "{}n:x missing",
      "{urn:n}y missing", "index 1", "index 0"};
  EXPECT_EQ(probe.found, expected);
}

TEST_F(XmlReader, AStreamFailureEndsTheParseWithTheStreamsCode) {
  CRecorder recorder;
  reader->putContentHandler(&recorder);
  CByteStream stream("<r><a>some text</a></r>", 4);
  stream.FailAt(8, kStreamFailure);
  VARIANT source{VT_UNKNOWN, &stream};
  // The text also breaks off in mid-document, which alone would make it unreadable; the stream's
  // code must win over that one.
  EXPECT_EQ(reader->parse(source), kStreamFailure);
  // This test calls the reader directly rather than through Parse, so it must release the recorder
  // itself.
  reader->putContentHandler(nullptr);
  // A source whose type is not VT_UNKNOWN is refused as a bad argument.
  VARIANT notStream{0, nullptr};
  EXPECT_EQ(reader->parse(notStream), E_INVALIDARG);
}

TEST_F(XmlReader, ContentHandlerCanBeLetGoAndReadBack) {
  CRecorder recorder;
  ISAXContentHandler* current = nullptr;
  EXPECT_EQ(reader->putContentHandler(&recorder), S_OK);
  EXPECT_EQ(reader->getContentHandler(&current), S_OK);
  EXPECT_EQ(current, &recorder);
  EXPECT_EQ(reader->putContentHandler(nullptr), S_OK);
  EXPECT_EQ(reader->getContentHandler(&current), S_OK);
  EXPECT_EQ(current, nullptr);
  // Without a handler the document is still read and checked.
  CByteStream good("<r/>");
  VARIANT source{VT_UNKNOWN, &good};
  EXPECT_EQ(reader->parse(source), S_OK);
  CByteStream bad("<r>");
  // The same VARIANT now carries the second stream, and the same reader must refuse it after a
  // good parse.
  source.punkVal = &bad;
  EXPECT_EQ(reader->parse(source), XML_E_UNREADABLE_DOCUMENT);
}

TEST(Com, CreatesOnlyTheReaderAndCountsItsObjects) {
  // Keeps COM started on this thread for the whole test, as CoCreateInstance requires.
  test::CComApartment apartment;
  const long live = LiveXmlReaderCount();
  // Starts as a non-null value, so the null found further down proves that a failed creation
  // clears the pointer.
  void* out = reinterpret_cast<void*>(1);
  const CLSID other = {0x12345678, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
  EXPECT_EQ(CoCreateInstance(other, nullptr, CLSCTX_INPROC_SERVER, IID_ISAXXMLReader, &out),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(CoCreateInstance(CLSID_SAXXMLReader60, nullptr, CLSCTX_INPROC_SERVER,
                             IID_ISAXContentHandler, &out),
            E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(CoCreateInstance(CLSID_SAXXMLReader60, nullptr, CLSCTX_INPROC_SERVER,
                             IID_ISAXXMLReader, nullptr),
            E_POINTER);
  // Compared with the count at the start, not with zero: none of the three failed calls may leave
  // an object behind.
  EXPECT_EQ(LiveXmlReaderCount(), live);

  ISAXXMLReader* reader = test::CreateXmlReader();
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(LiveXmlReaderCount(), live + 1);
  void* again = nullptr;
  // A successful QueryInterface adds a reference to the same object, so two Release calls are due:
  // the first leaves the reader alive, the second destroys it.
  EXPECT_EQ(reader->QueryInterface(IID_IUnknown, &again), S_OK);
  EXPECT_EQ(again, static_cast<void*>(reader));
  reader->Release();
  EXPECT_EQ(LiveXmlReaderCount(), live + 1);
  reader->Release();
  EXPECT_EQ(LiveXmlReaderCount(), live);
}

TEST(Com, StartUpIsCountedPerThread) {
  const long depth = CoInitializeDepth();
  ASSERT_EQ(depth, 0) << "another test left COM started";
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  // A repeated start on one thread returns S_FALSE, which is still a success and needs its own
  // CoUninitialize.
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  EXPECT_EQ(CoInitializeDepth(), 2);
  HRESULT onOtherThread = E_FAIL;
  long otherDepth = -1;
  // The other thread has its own count: its first start gives S_OK and depth 1 although this
  // thread stands at 2. It must also undo that start itself, before it ends.
  test::TestThread([&] {
    onOtherThread = CoInitialize(nullptr);
    otherDepth = CoInitializeDepth();
    if (Succeeded(onOtherThread)) CoUninitialize();
  }).Join();
  // The starting values E_FAIL and -1 would fail these checks if the thread's body had not run.
  EXPECT_EQ(onOtherThread, S_OK);
  EXPECT_EQ(otherDepth, 1);
  // One call for each of the two successful starts, S_FALSE included; with only one, the depth
  // would stay at 1 and disturb later tests.
  CoUninitialize();
  CoUninitialize();
  EXPECT_EQ(CoInitializeDepth(), 0);
}

}  // namespace
}  // namespace pemu
