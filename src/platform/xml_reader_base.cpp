/*
 * Manages the reader's lifetime and its content handler, and guards each parse. A reader starts
 * with one reference and deletes itself when the last is released. putContentHandler asks the
 * handler once for its optional text interfaces, so those fields change only together with the
 * handler. parse obtains the stream from the VARIANT and hands it to the derived class's
 * ReadDocument.
 */
#include "platform/xml_reader_base.h"

#include "platform/seam_points.h"

namespace pemu {

CXmlReaderBase::CXmlReaderBase() noexcept { reader_count::NoteCreated(); }

CXmlReaderBase::~CXmlReaderBase() {
  if (m_handler != nullptr) m_handler->Release();
  reader_count::NoteDestroyed();
}

HRESULT CXmlReaderBase::QueryInterface(const IID& iid, void** out) noexcept {
  if (out == nullptr) return E_POINTER;
  if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_ISAXXMLReader)) {
    *out = static_cast<ISAXXMLReader*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

std::uint32_t CXmlReaderBase::AddRef() noexcept { return ++m_refs; }

std::uint32_t CXmlReaderBase::Release() noexcept {
  const std::uint32_t left = --m_refs;
  if (left == 0) delete this;
  return left;
}

HRESULT CXmlReaderBase::putContentHandler(ISAXContentHandler* handler) noexcept {
  // Taken before the old handler is released, so setting the same handler again cannot destroy it.
  if (handler != nullptr) handler->AddRef();
  ISAXContentHandler* old = m_handler;
  m_handler = handler;
  m_handlerTakesPieces = false;
  m_textRoom = nullptr;
  void* pieces = nullptr;
  if (handler != nullptr && handler->QueryInterface(IID_ISAXTextPieces, &pieces) == S_OK &&
      pieces != nullptr) {
    m_handlerTakesPieces = true;
    static_cast<IUnknown*>(pieces)->Release();
    void* room = nullptr;
    if (handler->QueryInterface(IID_ISAXTextRoom, &room) == S_OK && room != nullptr) {
      m_textRoom = static_cast<ISAXTextRoom*>(room);
    }
  }
  if (old != nullptr) old->Release();
  return S_OK;
}

HRESULT CXmlReaderBase::getContentHandler(ISAXContentHandler** handler) noexcept {
  if (handler == nullptr) return E_POINTER;
  *handler = m_handler;
  if (m_handler != nullptr) m_handler->AddRef();
  return S_OK;
}

HRESULT CXmlReaderBase::parse(VARIANT source) noexcept {
  // This also refuses a parse started inside a callback, which would reset m_limits in
  // mid-document.
  if (m_parsing) return E_FAIL;  // one document at a time
  if (source.vt != VT_UNKNOWN || source.punkVal == nullptr) return E_INVALIDARG;
  void* raw = nullptr;
  const HRESULT qi = source.punkVal->QueryInterface(IID_ISequentialStream, &raw);
  if (Failed(qi) || raw == nullptr) return Failed(qi) ? qi : E_INVALIDARG;
  auto* stream = static_cast<ISequentialStream*>(raw);
  AddRef();  // a handler may let go of the reader from inside a callback
  m_parsing = true;
  m_limits.Reset();
  const HRESULT hr = ReadDocument(stream);
  // Cleared before Release, which may delete this reader; after that only the local `hr` is used.
  m_parsing = false;
  stream->Release();
  Release();
  return hr;
}

}  // namespace pemu
