// Text collection: while a string field (or a fault field) is read, this handler gathers
// its whole content into one text, nested elements written as markup, and at the field's
// own end tag hands the text to its parent as one run, then the end tag, and gives the
// reader back to the parent.
#pragma once

#include <cstdint>

#include "platform/bstr.h"
#include "service/sax_handler_base.h"

namespace pemu {

class CSAXStringBuilder final : public CSaxHandlerBase, public ISAXTextRoom {
 public:
  CSAXStringBuilder() noexcept = default;
  ~CSAXStringBuilder() { Discard(); }
  CSAXStringBuilder(const CSAXStringBuilder&) = delete;
  CSAXStringBuilder& operator=(const CSAXStringBuilder&) = delete;

  // Starts afresh for one field: empty text, depth 0, and makes itself the reader's
  // content handler. The reader is borrowed.
  HRESULT Start(ISAXContentHandler* parent, ISAXXMLReader* reader) noexcept;

  // The string for the run `text`/`length` that this builder handed to its parent: the
  // gathered string itself when the run is that text (no copy), else a new copy. Null when
  // memory is exhausted.
  BSTR TakeText(const char16_t* text, int length) noexcept;
  // Frees whatever is gathered and not taken.
  void Discard() noexcept;

  // Text in pieces: appending them gives the same text as one run. Also answers
  // IID_ISAXTextRoom, lending the gathered string's own room to the reader.
  HRESULT QueryInterface(const IID& iid, void** out) noexcept override;

  char16_t* TextRoom(std::size_t units) noexcept override;
  HRESULT CommitText(std::size_t units) noexcept override;

  HRESULT startElement(const char16_t* uri, int uriLength, const char16_t* localName,
                       int localNameLength, const char16_t* qname, int qnameLength,
                       ISAXAttributes* attributes) noexcept override;
  HRESULT endElement(const char16_t* uri, int uriLength, const char16_t* localName,
                     int localNameLength, const char16_t* qname, int qnameLength) noexcept override;
  HRESULT characters(const char16_t* text, int textLength) noexcept override;
  HRESULT ignorableWhitespace(const char16_t* text, int textLength) noexcept override;

 private:
  HRESULT Append(const char16_t* text, int length) noexcept;
  // Ends a nested start tag left open: its ">" is written only once the element turns out
  // to have content, so an empty element is gathered as "<a/>", no longer than it came.
  HRESULT CloseStartTag() noexcept;
  // Room for `units` more units in the gathered string; false when it cannot be had.
  HRESULT Grow(std::size_t units) noexcept;

  ISAXContentHandler* m_parent = nullptr;
  ISAXXMLReader* m_reader = nullptr;
  // Gathered in a BSTR whose stored length is its room; m_length units are in use.
  BSTR m_text = nullptr;
  std::uint32_t m_length = 0;
  long m_depth = 0;  // elements open inside the field
  bool m_startTagOpen = false;  // the last nested start tag still lacks its ">"
};

}  // namespace pemu
