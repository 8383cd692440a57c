// Common ground of the reading handlers that live as long as their owner's scope: identity
// as IUnknown and ISAXContentHandler, reference counting that changes nothing, and callbacks
// that go on (S_OK) unless a handler replaces them. Each of them also answers
// IID_ISAXTextPieces: none has an outcome that depends on how a stretch of text is split
// (each handler's header says why), so the reader hands text over as its parser reports it.
#pragma once

#include <cstdint>

#include "platform/sax.h"

namespace pemu {

class CSaxHandlerBase : public ISAXContentHandler {
 public:
  HRESULT QueryInterface(const IID& iid, void** out) noexcept override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_ISAXContentHandler) ||
        IsEqualGUID(iid, IID_ISAXTextPieces)) {
      *out = static_cast<ISAXContentHandler*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  std::uint32_t AddRef() noexcept override { return 1; }
  std::uint32_t Release() noexcept override { return 1; }

  HRESULT putDocumentLocator(void*) noexcept override { return S_OK; }
  HRESULT startDocument() noexcept override { return S_OK; }
  HRESULT endDocument() noexcept override { return S_OK; }
  HRESULT startPrefixMapping(const char16_t*, int, const char16_t*, int) noexcept override {
    return S_OK;
  }
  HRESULT endPrefixMapping(const char16_t*, int) noexcept override { return S_OK; }
  HRESULT startElement(const char16_t*, int, const char16_t*, int, const char16_t*, int,
                       ISAXAttributes*) noexcept override {
    return S_OK;
  }
  HRESULT endElement(const char16_t*, int, const char16_t*, int, const char16_t*,
                     int) noexcept override {
    return S_OK;
  }
  HRESULT characters(const char16_t*, int) noexcept override { return S_OK; }
  HRESULT ignorableWhitespace(const char16_t*, int) noexcept override { return S_OK; }
  HRESULT processingInstruction(const char16_t*, int, const char16_t*, int) noexcept override {
    return S_OK;
  }
  HRESULT skippedEntity(const char16_t*, int) noexcept override { return S_OK; }

 protected:
  ~CSaxHandlerBase() = default;
};

}  // namespace pemu
