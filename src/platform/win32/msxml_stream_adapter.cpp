#include "platform/win32/msxml_stream_adapter.h"

#include <cstdint>

#include "platform/win32/msxml_guids.h"

namespace pemu {

HRESULT STDMETHODCALLTYPE CMsxmlStreamAdapter::QueryInterface(const ::IID& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (::IsEqualGUID(iid, msxml::kIidUnknown) || ::IsEqualGUID(iid, msxml::kIidSequentialStream)) {
    *out = static_cast<::ISequentialStream*>(this);
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE CMsxmlStreamAdapter::Read(void* buffer, ULONG size, ULONG* read) {
  if (read != nullptr) *read = 0;
  if (m_source == nullptr) return E_FAIL;
  if (Failed(m_failure)) return m_failure;
  // MSXML's decoding depends on how much each read gives (under Wine a UTF-16 document
  // read one byte at a time does not decode), so each of its reads is filled as far as
  // the source allows.
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  std::uint32_t got = 0;
  while (got < size) {
    std::uint32_t piece = 0;
    HRESULT hr = m_source->Read(bytes + got, static_cast<std::uint32_t>(size) - got, &piece);
    if (Succeeded(hr) && piece > size - got) hr = E_FAIL;  // claims more than it had room for
    if (Failed(hr)) {
      m_failure = hr;
      return hr;
    }
    if (piece == 0) break;
    got += piece;
  }
  if (m_doctype.Feed(buffer, got) == CDoctypeDetector::Verdict::Doctype) {
    m_failure = XML_E_UNREADABLE_DOCUMENT;
    return m_failure;
  }
  if (read != nullptr) *read = got;
  return S_OK;
}

}  // namespace pemu
