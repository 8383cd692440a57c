// Text collection: while a string field (or a fault field) is read, this handler gathers
// its whole content into one text, nested elements written as markup, and at the field's
// own end tag hands the text to its parent as one run, then the end tag, and gives the
// reader back to the parent.
#pragma once

#include "platform/unit_buffer.h"
#include "service/sax_handler_base.h"

namespace pemu {

class CSAXStringBuilder final : public CSaxHandlerBase {
 public:
  CSAXStringBuilder() noexcept = default;
  CSAXStringBuilder(const CSAXStringBuilder&) = delete;
  CSAXStringBuilder& operator=(const CSAXStringBuilder&) = delete;

  // Starts afresh for one field: empty text, depth 0, and makes itself the reader's
  // content handler. The reader is borrowed.
  HRESULT Start(ISAXContentHandler* parent, ISAXXMLReader* reader) noexcept;

  // Also answers IID_ISAXTextPieces: appending pieces gives the same text as one run.
  HRESULT QueryInterface(const IID& iid, void** out) noexcept override;

  HRESULT startElement(const char16_t* uri, int uriLength, const char16_t* localName,
                       int localNameLength, const char16_t* qname, int qnameLength,
                       ISAXAttributes* attributes) noexcept override;
  HRESULT endElement(const char16_t* uri, int uriLength, const char16_t* localName,
                     int localNameLength, const char16_t* qname, int qnameLength) noexcept override;
  HRESULT characters(const char16_t* text, int textLength) noexcept override;
  HRESULT ignorableWhitespace(const char16_t* text, int textLength) noexcept override;

 private:
  HRESULT Append(const char16_t* text, int length) noexcept;

  ISAXContentHandler* m_parent = nullptr;
  ISAXXMLReader* m_reader = nullptr;
  CUnitBuffer m_text;
  long m_depth = 0;  // elements open inside the field
};

}  // namespace pemu
