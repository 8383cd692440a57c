#include "service/sax_string_builder.h"

#include <climits>
#include <new>

namespace pemu {
namespace {
// Text this large is given back when the field is done rather than kept for the next one.
constexpr std::size_t kKeptCapacity = 64 * 1024;
}

HRESULT CSAXStringBuilder::QueryInterface(const IID& iid, void** out) noexcept {
  if (out != nullptr && IsEqualGUID(iid, IID_ISAXTextPieces)) {
    *out = static_cast<ISAXContentHandler*>(this);
    return S_OK;
  }
  return CSaxHandlerBase::QueryInterface(iid, out);
}

HRESULT CSAXStringBuilder::Start(ISAXContentHandler* parent, ISAXXMLReader* reader) noexcept {
  if (parent == nullptr || reader == nullptr) return E_FAIL;
  m_parent = parent;
  m_reader = reader;
  m_text.Clear();
  m_depth = 0;
  return reader->putContentHandler(this);
}

HRESULT CSAXStringBuilder::Append(const char16_t* text, int length) noexcept {
  if (length <= 0) return S_OK;
  if (text == nullptr) return E_FAIL;
  // The gathered text is handed on as one run, whose length is an int.
  if (m_text.Size() + static_cast<std::size_t>(length) > static_cast<std::size_t>(INT_MAX))
    return E_OUTOFMEMORY;
  return m_text.Append(text, static_cast<std::size_t>(length)) ? S_OK : E_OUTOFMEMORY;
}

HRESULT CSAXStringBuilder::startElement(const char16_t*, int, const char16_t*, int,
                                        const char16_t* qname, int qnameLength,
                                        ISAXAttributes* attributes) noexcept {
  HRESULT hr = Append(u"<", 1);
  if (hr == S_OK) hr = Append(qname, qnameLength);
  int count = 0;
  if (hr == S_OK && attributes != nullptr && Failed(attributes->getLength(&count))) hr = E_FAIL;
  for (int i = 0; hr == S_OK && i < count; ++i) {
    const char16_t* name = nullptr;
    const char16_t* value = nullptr;
    int nameLength = 0;
    int valueLength = 0;
    if (Failed(attributes->getQName(i, &name, &nameLength)) ||
        Failed(attributes->getValue(i, &value, &valueLength))) {
      hr = E_FAIL;
      break;
    }
    hr = Append(u" ", 1);
    if (hr == S_OK) hr = Append(name, nameLength);
    if (hr == S_OK) hr = Append(u"=\"", 2);
    if (hr == S_OK) hr = Append(value, valueLength);
    if (hr == S_OK) hr = Append(u"\"", 1);
  }
  if (hr == S_OK) hr = Append(u">", 1);
  if (hr == S_OK) ++m_depth;
  return hr;
}

HRESULT CSAXStringBuilder::endElement(const char16_t* uri, int uriLength,
                                      const char16_t* localName, int localNameLength,
                                      const char16_t* qname, int qnameLength) noexcept {
  if (m_depth > 0) {
    --m_depth;
    HRESULT hr = Append(u"</", 2);
    if (hr == S_OK) hr = Append(qname, qnameLength);
    if (hr == S_OK) hr = Append(u">", 1);
    return hr;
  }
  // The field's own end tag: the whole text as one run, also when empty, then the tag.
  ISAXContentHandler* parent = m_parent;
  HRESULT hr = parent->characters(m_text.Data(), static_cast<int>(m_text.Size()));
  if (hr == S_OK) hr = parent->endElement(uri, uriLength, localName, localNameLength, qname,
                                          qnameLength);
  const HRESULT handBack = m_reader->putContentHandler(parent);
  m_parent = nullptr;
  m_text.Clear();
  if (m_text.Capacity() > kKeptCapacity) m_text.Release();
  return hr == S_OK ? handBack : hr;
}

HRESULT CSAXStringBuilder::characters(const char16_t* text, int textLength) noexcept {
  return Append(text, textLength);
}

HRESULT CSAXStringBuilder::ignorableWhitespace(const char16_t* text, int textLength) noexcept {
  return Append(text, textLength);
}

}  // namespace pemu
