#include "service/soap_fault_parser.h"

#include <cstring>
#include <new>

#include "platform/char_class.h"
#include "platform/com.h"
#include "service/soap_names.h"

namespace pemu {
namespace {


// Releases the reader that ParseFaultDocument creates; a borrowed one is not put in here and is
// left alone. It is declared before the parser, so the parser is gone before the release.
struct ReaderReference {
  ISAXXMLReader* reader = nullptr;
  ~ReaderReference() {
    if (reader != nullptr) reader->Release();
  }
};

}  // namespace

CSoapFaultParser::CSoapFaultParser(CSoapFault& fault, ISAXXMLReader* reader) noexcept
    : m_fault(fault), m_reader(reader) {}

HRESULT CSoapFaultParser::startPrefixMapping(const char16_t* prefix, int prefixLength,
                                             const char16_t* uri, int uriLength) noexcept {
  if (!IsEnvelopeNamespace(uri, uriLength)) return S_OK;
  try {
    m_envelopePrefix.assign(prefix != nullptr ? prefix : u"",
                            prefixLength > 0 ? static_cast<std::size_t>(prefixLength) : 0);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  // Kept apart from the prefix text because a default namespace binding gives an empty prefix,
  // which still counts as known.
  m_prefixKnown = true;
  return S_OK;
}

HRESULT CSoapFaultParser::startElement(const char16_t* uri, int uriLength,
                                       const char16_t* localName, int localNameLength,
                                       const char16_t*, int, ISAXAttributes*) noexcept {
  int level = kNone;
  if (NameIs(localName, localNameLength, u"Envelope")) {
    level = kEnvelope;
  } else if (NameIs(localName, localNameLength, u"Body")) {
    level = kBody;
  } else if (NameIs(localName, localNameLength, u"Header")) {
    level = kHeader;
  } else if (NameIs(localName, localNameLength, u"Fault")) {
    level = kFault;
  }
  if (level != kNone) {
    // Levels must rise: Envelope 1, Body 2, Fault 4 passes, while a second Fault finds 4 <= 4 and
    // fails.
    if (!IsEnvelopeNamespace(uri, uriLength) || level <= m_level) return E_FAIL;
    m_level = level;
    return S_OK;
  }

  Field field = Field::None;
  if (NameIs(localName, localNameLength, u"faultcode")) {
    field = Field::Code;
    level = kFaultCode;
  } else if (NameIs(localName, localNameLength, u"faultstring")) {
    field = Field::String;
    level = kFaultString;
  } else if (NameIs(localName, localNameLength, u"faultactor")) {
    field = Field::Actor;
    level = kFaultActor;
  } else if (NameIs(localName, localNameLength, u"detail")) {
    field = Field::Detail;
    level = kDetail;
  }
  if (field != Field::None) {
    // The level of a fault field is set without comparing, so the fields may come in any order.
    m_level = level;
    m_gathering = field;
    return m_stringBuilder.Start(this, m_reader);
  }
  // Before the first fault field an unknown element is an error; after it, it is passed over.
  if (m_level <= kFault) return E_FAIL;
  return m_skipHandler.Start(this, m_reader);
}

HRESULT CSoapFaultParser::characters(const char16_t* text, int textLength) noexcept {
  const Field field = m_gathering;
  // Cleared at once so that white space after the field is not stored as a second value.
  m_gathering = Field::None;
  if (textLength < 0) return E_FAIL;
  try {
    switch (field) {
      case Field::None: return S_OK;  // text between elements
      case Field::Code: return StoreFaultCode(text, textLength);
      case Field::String: return StoreText(m_fault.faultString, text, textLength);
      case Field::Actor: return StoreText(m_fault.faultActor, text, textLength);
      case Field::Detail: return StoreText(m_fault.detail, text, textLength);
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
  return E_FAIL;
}

// For " s:Client" with s as the envelope prefix: start 1, colon 1, local part "Client", class 300,
// skip 3 and kept 6.
HRESULT CSoapFaultParser::StoreFaultCode(const char16_t* text, int length) {
  if (m_fault.faultClass != 0) return E_FAIL;
  const std::u16string_view all(length > 0 ? text : u"", static_cast<std::size_t>(length));
  std::size_t start = 0;
  while (start < all.size() && IsSpaceTabOrLineEnd(all[start])) ++start;
  const std::u16string_view value = all.substr(start);
  const std::size_t colon = value.find(u':');
  if (colon == std::u16string_view::npos) return E_FAIL;
  if (!m_prefixKnown) return E_INVALIDARG;
  if (value.substr(0, colon) != m_envelopePrefix) return E_FAIL;
  const std::u16string_view local = value.substr(colon + 1);
  if (local == u"VersionMismatch") {
    m_fault.faultClass = 100;
  } else if (local == u"MustUnderstand") {
    m_fault.faultClass = 200;
  } else if (local == u"Client") {
    m_fault.faultClass = 300;
  } else if (local == u"Server") {
    m_fault.faultClass = 400;
  }
  // Stored whatever the order of the fields: nothing depends on it staying empty. The
  // gathered string is taken over and the local part moved to its front, so a long code is
  // not held twice.
  const std::size_t skip = start + colon + 1;
  // Worked out before TakeText, as the views above point into text whose string is then handed
  // over.
  const auto kept = static_cast<std::uint32_t>(local.size());
  BSTR code = m_stringBuilder.TakeText(text, length);
  if (code == nullptr) return E_OUTOFMEMORY;
  std::memmove(code, code + skip, kept * sizeof(char16_t));
  // With a null source this just sets the new length, so the local part must already be at the
  // front.
  if (!SysReAllocStringLen(&code, nullptr, kept)) {
    SysFreeString(code);
    return E_OUTOFMEMORY;
  }
  m_fault.faultCode.Adopt(code);
  return S_OK;
}

HRESULT CSoapFaultParser::StoreText(CFaultText& target, const char16_t* text, int length) {
  // Refuses a repeated field, unless the first one was empty.
  if (!target.empty()) return E_FAIL;
  BSTR taken = m_stringBuilder.TakeText(text, length);
  if (taken == nullptr) return E_OUTOFMEMORY;
  target.Adopt(taken);
  return S_OK;
}

HRESULT ParseFaultDocument(IUnknown* stream, CSoapFault& fault, ISAXXMLReader* reader) noexcept {
  if (stream == nullptr) return E_INVALIDARG;
  ReaderReference created;
  if (reader == nullptr) {
    void* raw = nullptr;
    if (Failed(CoCreateInstance(CLSID_SAXXMLReader60, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ISAXXMLReader, &raw)) ||
        raw == nullptr) {
      return E_FAIL;
    }
    created.reader = static_cast<ISAXXMLReader*>(raw);
    reader = created.reader;
  }
  // Needed before parsing, because the store methods refuse a field that already holds a value.
  fault.Clear();
  CSoapFaultParser parser(fault, reader);
  HRESULT hr = reader->putContentHandler(&parser);
  if (Succeeded(hr)) {
    VARIANT source{VT_UNKNOWN, stream};
    stream->AddRef();
    hr = reader->parse(source);
    stream->Release();
  }
  // The parser is a local object, so a borrowed reader must not keep pointing to it, also after a
  // failure.
  reader->putContentHandler(nullptr);
  return hr;
}

}  // namespace pemu
