// Passes over one element with everything inside it, counting the depth of the elements
// within, and gives the reader back to its parent at that element's own end tag (which the
// parent does not see). Text is ignored however it is split.
#pragma once

#include "service/sax_handler_base.h"

namespace pemu {

class CSkipHandler final : public CSaxHandlerBase {
 public:
  CSkipHandler() noexcept = default;
  CSkipHandler(const CSkipHandler&) = delete;
  CSkipHandler& operator=(const CSkipHandler&) = delete;

  // Called from the element's startElement: depth 1 (the element itself), and makes itself
  // the reader's content handler. The reader is borrowed.
  HRESULT Start(ISAXContentHandler* parent, ISAXXMLReader* reader) noexcept;

  HRESULT startElement(const char16_t* uri, int uriLength, const char16_t* localName,
                       int localNameLength, const char16_t* qname, int qnameLength,
                       ISAXAttributes* attributes) noexcept override;
  HRESULT endElement(const char16_t* uri, int uriLength, const char16_t* localName,
                     int localNameLength, const char16_t* qname, int qnameLength) noexcept override;

 private:
  ISAXContentHandler* m_parent = nullptr;
  ISAXXMLReader* m_reader = nullptr;
  unsigned long m_depth = 0;
};

}  // namespace pemu
