// What the readers of both builds share: the reference count, the live-reader count that
// tests read, the content handler, which is looked up at every event so that a change
// made inside a callback applies from the next one, and the checks around one parse.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/reader_limits.h"
#include "platform/sax.h"

namespace pemu {

class CXmlReaderBase : public ISAXXMLReader {
 public:
  HRESULT QueryInterface(const IID& iid, void** out) noexcept override;
  std::uint32_t AddRef() noexcept override;
  std::uint32_t Release() noexcept override;
  HRESULT putContentHandler(ISAXContentHandler* handler) noexcept override;
  HRESULT getContentHandler(ISAXContentHandler** handler) noexcept override;
  HRESULT parse(VARIANT source) noexcept final;

 protected:
  CXmlReaderBase() noexcept;
  virtual ~CXmlReaderBase();
  // Reads one document; parse has checked the source and holds the stream and the reader
  // for the call.
  virtual HRESULT ReadDocument(ISequentialStream* stream) noexcept = 0;

  ISAXContentHandler* m_handler = nullptr;
  bool m_handlerTakesPieces = false;  // the handler answers IID_ISAXTextPieces
  CReaderLimits m_limits;             // reset for every document
  ISAXTextRoom* m_textRoom = nullptr;  // lent by the handler (IID_ISAXTextRoom), or null

 private:
  std::atomic<std::uint32_t> m_refs{1};
  bool m_parsing = false;
};

}  // namespace pemu
