#include "platform/win32/msxml_reader.h"

#include <climits>
#include <new>

#include "platform/win32/msxml_guids.h"

namespace pemu {
namespace {

const char16_t kEmpty[] = u"";
// Counted in UTF-16 units: up to 65536 of them, or 128 KiB, may stay allocated between documents.
constexpr std::size_t kKeptCapacity = 64 * 1024;

const char16_t* Units(const wchar_t* text, int length) noexcept {
  return text == nullptr || length <= 0 ? kEmpty : reinterpret_cast<const char16_t*>(text);
}
int Count(int length) noexcept { return length < 0 ? 0 : length; }

}  // namespace

// ---- the content handler MSXML calls -------------------------------------------------

HRESULT STDMETHODCALLTYPE CMsxmlContentAdapter::QueryInterface(const ::IID& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  // No reference is added, because the adapter is a member of the reader and its AddRef and
  // Release count nothing; it lives exactly as long as the reader.
  if (::IsEqualGUID(iid, msxml::kIidUnknown) || ::IsEqualGUID(iid, msxml::kIidSaxContentHandler)) {
    *out = static_cast<::ISAXContentHandler*>(this);
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE CMsxmlContentAdapter::startPrefixMapping(const wchar_t* prefix,
                                                                   int prefixLength,
                                                                   const wchar_t* uri,
                                                                   int uriLength) {
  HRESULT hr = m_owner.FlushText();
  if (hr != S_OK) return hr;
  if (!m_owner.Limits().NoteDeclaration(static_cast<std::size_t>(Count(prefixLength)),
                                        static_cast<std::size_t>(Count(uriLength))))
    return m_owner.RefuseDocument();
  return m_owner.Dispatch([&](pemu::ISAXContentHandler* h) {
    return h->startPrefixMapping(Units(prefix, prefixLength), Count(prefixLength),
                                 Units(uri, uriLength), Count(uriLength));
  });
}

HRESULT STDMETHODCALLTYPE CMsxmlContentAdapter::endPrefixMapping(const wchar_t* prefix,
                                                                 int prefixLength) {
  HRESULT hr = m_owner.FlushText();
  if (hr != S_OK) return hr;
  return m_owner.Dispatch([&](pemu::ISAXContentHandler* h) {
    return h->endPrefixMapping(Units(prefix, prefixLength), Count(prefixLength));
  });
}

HRESULT STDMETHODCALLTYPE CMsxmlContentAdapter::startElement(
    const wchar_t* uri, int uriLength, const wchar_t* localName, int localNameLength,
    const wchar_t* qname, int qnameLength, ::ISAXAttributes* attributes) {
  HRESULT hr = m_owner.FlushText();
  if (hr != S_OK) return hr;
  // Checked before the handler hears of the element, so one that passes a limit is not reported.
  if (!m_owner.ElementFits(qnameLength, attributes)) return m_owner.RefuseDocument();
  CMsxmlAttributes& wrapped = m_owner.Attributes();
  wrapped.Attach(attributes);
  hr = m_owner.Dispatch([&](pemu::ISAXContentHandler* h) {
    return h->startElement(Units(uri, uriLength), Count(uriLength), Units(localName, localNameLength),
                           Count(localNameLength), Units(qname, qnameLength), Count(qnameLength),
                           &wrapped);
  });
  // MSXML's attribute object is borrowed for this callback only; a handler that kept the wrapper
  // now finds no attributes instead of a stale pointer.
  wrapped.Attach(nullptr);
  return hr;
}

HRESULT STDMETHODCALLTYPE CMsxmlContentAdapter::endElement(const wchar_t* uri, int uriLength,
                                                           const wchar_t* localName,
                                                           int localNameLength,
                                                           const wchar_t* qname,
                                                           int qnameLength) {
  HRESULT hr = m_owner.FlushText();
  if (hr != S_OK) return hr;
  // Pairs with the EnterElement that ElementFits made at the start of this element.
  m_owner.Limits().LeaveElement();
  return m_owner.Dispatch([&](pemu::ISAXContentHandler* h) {
    return h->endElement(Units(uri, uriLength), Count(uriLength), Units(localName, localNameLength),
                         Count(localNameLength), Units(qname, qnameLength), Count(qnameLength));
  });
}

HRESULT STDMETHODCALLTYPE CMsxmlContentAdapter::characters(const wchar_t* text, int length) {
  // Gathered until the next other event, so one stretch of text is one run.
  return m_owner.AppendText(text, length);
}

HRESULT STDMETHODCALLTYPE CMsxmlContentAdapter::ignorableWhitespace(const wchar_t* text,
                                                                    int length) {
  HRESULT hr = m_owner.FlushText();
  if (hr != S_OK) return hr;
  return m_owner.Dispatch([&](pemu::ISAXContentHandler* h) {
    return h->ignorableWhitespace(Units(text, length), Count(length));
  });
}

// There is no flush here: while text is being gathered, text a, an instruction and text b reach
// the handler as the single run ab.
HRESULT STDMETHODCALLTYPE CMsxmlContentAdapter::processingInstruction(const wchar_t*, int,
                                                                      const wchar_t*, int) {
  return S_OK;  // not reported by the seam, and text around it stays one run
}

HRESULT STDMETHODCALLTYPE CMsxmlContentAdapter::skippedEntity(const wchar_t* name,
                                                              int nameLength) {
  HRESULT hr = m_owner.FlushText();
  if (hr != S_OK) return hr;
  return m_owner.Dispatch([&](pemu::ISAXContentHandler* h) {
    return h->skippedEntity(Units(name, nameLength), Count(nameLength));
  });
}

// ---- the lexical handler -----------------------------------------------------------

HRESULT STDMETHODCALLTYPE CMsxmlLexicalAdapter::QueryInterface(const ::IID& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (::IsEqualGUID(iid, msxml::kIidUnknown) || ::IsEqualGUID(iid, msxml::kIidSaxLexicalHandler)) {
    *out = static_cast<::ISAXLexicalHandler*>(this);
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE CMsxmlLexicalAdapter::startDTD(const wchar_t*, int, const wchar_t*,
                                                         int, const wchar_t*, int) {
  // The latched failure also keeps later callbacks from reaching the handler.
  return m_owner.RefuseDocument();
}

// ---- the seam's reader ---------------------------------------------------------------

CMsxmlReader::CMsxmlReader(::ISAXXMLReader* msxml) noexcept
    : m_msxml(msxml), m_content(*this), m_lexical(*this) {}

CMsxmlReader::~CMsxmlReader() {
  // Both adapters are members about to be destroyed, so MSXML is told to drop its pointers to them
  // before the reference is given up.
  m_msxml->putContentHandler(nullptr);
  ::VARIANT none;
  ::VariantInit(&none);
  none.vt = ::VT_UNKNOWN;
  none.punkVal = nullptr;
  m_msxml->putProperty(L"http://xml.org/sax/properties/lexical-handler", none);
  m_msxml->Release();
}

HRESULT CMsxmlReader::Create(ISAXXMLReader** out) noexcept {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  ::ISAXXMLReader* msxml = nullptr;
  HRESULT hr = ::CoCreateInstance(msxml::kClsidSaxXmlReader60, nullptr, CLSCTX_INPROC_SERVER,
                                  msxml::kIidSaxXmlReader, reinterpret_cast<void**>(&msxml));
  if (Failed(hr)) return hr;
  // The constructor and destructor use the pointer unchecked, so success without an object is
  // turned into a failure.
  if (msxml == nullptr) return E_FAIL;
  auto* reader = new (std::nothrow) CMsxmlReader(msxml);
  if (reader == nullptr) {
    msxml->Release();
    return E_OUTOFMEMORY;
  }
  // The reader now owns the MSXML reference and its destructor releases it, so a failure here
  // releases only the reader.
  hr = reader->Configure();
  if (Failed(hr)) {
    reader->Release();
    return hr;
  }
  *out = reader;
  return S_OK;
}

HRESULT CMsxmlReader::Configure() noexcept {
  // Namespace declarations are not attributes, as on the posix build.
  HRESULT hr = m_msxml->putFeature(L"http://xml.org/sax/features/namespaces", VARIANT_TRUE);
  if (Succeeded(hr))
    hr = m_msxml->putFeature(L"http://xml.org/sax/features/namespace-prefixes", VARIANT_FALSE);
  if (Succeeded(hr)) {
    // The same depth as the reader's own limit, which is enforced here as well: not every
    // MSXML honours the property.
    ::VARIANT depth;
    ::VariantInit(&depth);
    depth.vt = ::VT_I4;
    depth.lVal = static_cast<LONG>(kMaxElementDepth);
    // The result is not stored in hr, so an MSXML that refuses this property does not stop the
    // set-up.
    m_msxml->putProperty(L"max-element-depth", depth);
  }
  if (Succeeded(hr)) hr = m_msxml->putContentHandler(&m_content);
  if (Succeeded(hr)) {
    // Without the lexical handler a DTD could not be refused: then there is no reader.
    ::VARIANT lexical;
    ::VariantInit(&lexical);
    lexical.vt = ::VT_UNKNOWN;
    lexical.punkVal = static_cast<::ISAXLexicalHandler*>(&m_lexical);
    hr = m_msxml->putProperty(L"http://xml.org/sax/properties/lexical-handler", lexical);
  }
  return hr;
}

// The first failure wins: if a callback fails with E_ABORT and RefuseDocument is called later,
// that call returns E_ABORT too.
HRESULT CMsxmlReader::Fail(HRESULT hr) noexcept {
  if (Succeeded(m_failure)) m_failure = hr;
  return m_failure;
}

HRESULT CMsxmlReader::RefuseDocument() noexcept { return Fail(XML_E_UNREADABLE_DOCUMENT); }

bool CMsxmlReader::ElementFits(int qnameLength, ::ISAXAttributes* attributes) noexcept {
  int count = 0;
  if (attributes != nullptr && FAILED(attributes->getLength(&count))) count = 0;
  bool namesFit = true;
  // The walk stops after kMaxAttributes names, which bounds the work for a huge list; the full
  // count still goes to EnterElement.
  for (int i = 0; i < count && static_cast<std::size_t>(i) < kMaxAttributes; ++i) {
    const wchar_t* name = nullptr;
    int length = 0;
    if (SUCCEEDED(attributes->getQName(i, &name, &length)) &&
        !CReaderLimits::NameFits(static_cast<std::size_t>(Count(length))))
      namesFit = false;
  }
  // EnterElement stands before namesFit so that it runs even when an attribute's name is too long.
  return m_limits.EnterElement(static_cast<std::size_t>(Count(qnameLength)),
                               static_cast<std::size_t>(Count(count))) &&
         namesFit;
}

HRESULT CMsxmlReader::AppendText(const wchar_t* text, int length) noexcept {
  if (Failed(m_failure)) return m_failure;
  if (length <= 0 || text == nullptr) return S_OK;
  // Anything gathered earlier goes out first to keep the order; the new piece is then handed on
  // from MSXML's buffer without being stored.
  if (m_handlerTakesPieces) {
    const HRESULT hr = FlushText();
    if (hr != S_OK) return hr;
    return Dispatch([&](pemu::ISAXContentHandler* h) {
      return h->characters(reinterpret_cast<const char16_t*>(text), length);
    });
  }
  // The handler's characters takes an int length, so a run may not pass INT_MAX units: with
  // INT_MAX - 2 held, a piece of 2 fits and one of 3 fails.
  if (m_text.size() + static_cast<std::size_t>(length) > static_cast<std::size_t>(INT_MAX))
    return Fail(E_OUTOFMEMORY);
  // The append can throw, and an exception leaving this noexcept method would end the process.
  try {
    m_text.append(reinterpret_cast<const char16_t*>(text), static_cast<std::size_t>(length));
  } catch (...) {
    return Fail(E_OUTOFMEMORY);
  }
  return S_OK;
}

HRESULT CMsxmlReader::FlushText() noexcept {
  if (Failed(m_failure)) return m_failure;
  if (m_text.empty()) return S_OK;
  const HRESULT hr = Dispatch([this](pemu::ISAXContentHandler* h) {
    return h->characters(m_text.data(), static_cast<int>(m_text.size()));
  });
  // Cleared whether or not the handler accepted it, so a run is not reported twice.
  m_text.clear();
  return hr;
}

HRESULT CMsxmlReader::ReadDocument(ISequentialStream* stream) noexcept {
  // What an earlier document left must go first: with m_failure still set, Dispatch would return
  // the old code without calling the handler.
  m_failure = S_OK;
  m_text.clear();
  m_stream.Attach(stream);

  HRESULT hr = Dispatch([](pemu::ISAXContentHandler* h) { return h->startDocument(); });
  if (hr == S_OK) {
    ::VARIANT input;
    ::VariantInit(&input);
    input.vt = ::VT_UNKNOWN;
    input.punkVal = static_cast<::ISequentialStream*>(&m_stream);
    const HRESULT parsed = m_msxml->parse(input);
    // The more exact cause is looked at first. A stream failure or a latched one counts even if
    // parse reports success, and parse's own code is used only when neither is set.
    if (Failed(m_stream.Failure())) {
      hr = m_stream.Failure();
    } else if (Failed(m_failure)) {
      hr = m_failure;
    } else if (Failed(parsed)) {
      // MSXML's own codes differ between versions and hosts; the seam gives one.
      hr = parsed == E_OUTOFMEMORY ? E_OUTOFMEMORY : XML_E_UNREADABLE_DOCUMENT;
    } else {
      // Text that arrived after the last other event is still held, and must go out before
      // endDocument.
      hr = FlushText();
      if (hr == S_OK) hr = Dispatch([](pemu::ISAXContentHandler* h) { return h->endDocument(); });
    }
  }

  m_stream.Detach();
  m_text.clear();
  // clear keeps the capacity, so swapping with an empty temporary is what frees it; otherwise one
  // huge run would hold its memory for the reader's whole life.
  if (m_text.capacity() > kKeptCapacity) HookedU16String().swap(m_text);
  return hr;
}

}  // namespace pemu
