// The COM stream MSXML reads the document from: each Read is passed to the seam's stream.
// A failure of that stream is remembered, so parse can return the stream's own code.
// Bytes holding a document type declaration are never handed over.
#pragma once

#include <windows.h>
#include <objidl.h>

#include "platform/doctype_detector.h"
#include "platform/sax.h"

namespace pemu {

class CMsxmlStreamAdapter final : public ::ISequentialStream {
 public:
  void Attach(pemu::ISequentialStream* source) noexcept {
    m_source = source;
    m_failure = S_OK;
    m_doctype = CDoctypeDetector();
  }
  void Detach() noexcept { m_source = nullptr; }
  HRESULT Failure() const noexcept { return m_failure; }

  HRESULT STDMETHODCALLTYPE QueryInterface(const ::IID& iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG size, ULONG* read) override;
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }

 private:
  pemu::ISequentialStream* m_source = nullptr;
  HRESULT m_failure = S_OK;
  // MSXML under Wine reports no declaration without an internal subset: looked for here.
  CDoctypeDetector m_doctype;
};

}  // namespace pemu
