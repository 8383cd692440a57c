// The XML reader seam: a SAX content handler with the eleven callbacks of the published
// content-handler interface, in that order, and a reader that reports one document to it.
// Names and text arrive as UTF-16 pointer and length; none of them is NUL-terminated.
// The posix backend drives expat; the win32 backend forwards MSXML 6.0's callbacks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/com.h"
#include "platform/hresult.h"

namespace pemu {

// A stream read in blocks. Read copies up to `size` bytes, sets `*read` (0 at the end)
// and returns S_OK; a failure code stops the reader.
class ISequentialStream : public IUnknown {
 public:
  virtual HRESULT Read(void* buffer, std::uint32_t size, std::uint32_t* read) noexcept = 0;
  virtual HRESULT Write(const void* buffer, std::uint32_t size, std::uint32_t* written) noexcept = 0;

 protected:
  ~ISequentialStream() = default;
};

// The answer stream's full interface; beyond Read it answers E_NOTIMPL.
class IStream : public ISequentialStream {
 public:
  virtual HRESULT Seek(std::int64_t move, std::uint32_t origin, std::uint64_t* position) noexcept = 0;
  virtual HRESULT SetSize(std::uint64_t size) noexcept = 0;
  virtual HRESULT CopyTo(IStream* target, std::uint64_t size, std::uint64_t* read,
                         std::uint64_t* written) noexcept = 0;
  virtual HRESULT Commit(std::uint32_t flags) noexcept = 0;
  virtual HRESULT Revert() noexcept = 0;
  virtual HRESULT LockRegion(std::uint64_t offset, std::uint64_t size, std::uint32_t type) noexcept = 0;
  virtual HRESULT UnlockRegion(std::uint64_t offset, std::uint64_t size, std::uint32_t type) noexcept = 0;
  virtual HRESULT Stat(void* stat, std::uint32_t flags) noexcept = 0;
  virtual HRESULT Clone(IStream** clone) noexcept = 0;

 protected:
  ~IStream() = default;
};

class ISAXTextRoom;

// The attributes of one element, valid only during its startElement callback. Look-ups of
// a name that is not there give E_INVALIDARG. An attribute in no namespace has an empty URI.
class ISAXAttributes {
 public:
  virtual HRESULT getLength(int* length) noexcept = 0;
  virtual HRESULT getQName(int index, const char16_t** qname, int* qnameLength) noexcept = 0;
  virtual HRESULT getValue(int index, const char16_t** value, int* valueLength) noexcept = 0;
  virtual HRESULT getIndexFromName(const char16_t* uri, int uriLength, const char16_t* localName,
                                   int localNameLength, int* index) noexcept = 0;
  virtual HRESULT getIndexFromQName(const char16_t* qname, int qnameLength, int* index) noexcept = 0;
  virtual HRESULT getValueFromName(const char16_t* uri, int uriLength, const char16_t* localName,
                                   int localNameLength, const char16_t** value,
                                   int* valueLength) noexcept = 0;
  virtual HRESULT getValueFromQName(const char16_t* qname, int qnameLength,
                                    const char16_t** value, int* valueLength) noexcept = 0;
  // Writes the value at `index` into a text-gathering handler's room, as CommitText adds
  // text: a reader that converts its values spares a copy of its own of a long one.
  // E_NOTIMPL where getValue hands the value out as it is.
  virtual HRESULT writeValueTo(int index, ISAXTextRoom* room) noexcept {
    (void)index;
    (void)room;
    return E_NOTIMPL;
  }

 protected:
  ~ISAXAttributes() = default;
};

// Any return other than exactly S_OK stops the parse, and parse returns a failure code.
// Neither backend calls putDocumentLocator or processingInstruction (MSXML under Wine does
// not report instructions inside the root element, so none are reported at all); a
// processing instruction or a comment does not split a run of character data.
class ISAXContentHandler : public IUnknown {
 public:
  virtual HRESULT putDocumentLocator(void* locator) noexcept = 0;
  virtual HRESULT startDocument() noexcept = 0;
  virtual HRESULT endDocument() noexcept = 0;
  virtual HRESULT startPrefixMapping(const char16_t* prefix, int prefixLength,
                                     const char16_t* uri, int uriLength) noexcept = 0;
  virtual HRESULT endPrefixMapping(const char16_t* prefix, int prefixLength) noexcept = 0;
  virtual HRESULT startElement(const char16_t* uri, int uriLength, const char16_t* localName,
                               int localNameLength, const char16_t* qname, int qnameLength,
                               ISAXAttributes* attributes) noexcept = 0;
  virtual HRESULT endElement(const char16_t* uri, int uriLength, const char16_t* localName,
                             int localNameLength, const char16_t* qname,
                             int qnameLength) noexcept = 0;
  virtual HRESULT characters(const char16_t* text, int textLength) noexcept = 0;
  virtual HRESULT ignorableWhitespace(const char16_t* text, int textLength) noexcept = 0;
  virtual HRESULT processingInstruction(const char16_t* target, int targetLength,
                                        const char16_t* data, int dataLength) noexcept = 0;
  virtual HRESULT skippedEntity(const char16_t* name, int nameLength) noexcept = 0;

 protected:
  ~ISAXContentHandler() = default;
};

// Answered through QueryInterface by a content handler whose outcome does not depend on how a
// stretch of text is split (it gathers or ignores text): a reader may then hand it the
// pieces as its parser reports them instead of joining them first. Every other handler
// gets one run per stretch of text.
// {6D1B7E4A-2C3F-4A58-9E07-B4F1C2D3A5E6}
inline constexpr IID IID_ISAXTextPieces = {
    0x6D1B7E4A, 0x2C3F, 0x4A58, {0x9E, 0x07, 0xB4, 0xF1, 0xC2, 0xD3, 0xA5, 0xE6}};

// Lent by a handler that gathers text pieces, so that a reader which must convert its
// parser's text writes a piece straight into the gathered text instead of into a buffer of
// its own first. Asked for with IID_ISAXTextRoom; the pointer is the handler's own, valid
// while the handler is the reader's, and carries no reference.
class ISAXTextRoom {
 public:
  // Room for `units` more units after the text gathered so far; null when memory runs out.
  virtual char16_t* TextRoom(std::size_t units) noexcept = 0;
  // Adds the first `units` units written into the room to the text, as characters would.
  virtual HRESULT CommitText(std::size_t units) noexcept = 0;

 protected:
  ~ISAXTextRoom() = default;
};
// {3A9C5E21-7B4D-4F16-8C2A-D5E7F9B1C3A4}
inline constexpr IID IID_ISAXTextRoom = {
    0x3A9C5E21, 0x7B4D, 0x4F16, {0x8C, 0x2A, 0xD5, 0xE7, 0xF9, 0xB1, 0xC3, 0xA4}};

// What parse is given: the document's source, as a VARIANT of type VT_UNKNOWN holding an
// object that answers ISequentialStream.
inline constexpr std::uint16_t VT_UNKNOWN = 13;

// The reader's own failure for a document it cannot or will not read: empty, not
// well-formed, not decodable, or carrying a document type declaration (refused, so that no
// entity is ever declared or expanded). Both backends give this one code, whatever their
// parser said. FACILITY_ITF, code 0x0201.
inline constexpr HRESULT XML_E_UNREADABLE_DOCUMENT = static_cast<HRESULT>(0x80040201);
struct VARIANT {
  std::uint16_t vt;
  IUnknown* punkVal;
};

class ISAXXMLReader : public IUnknown {
 public:
  // The handler that receives the next events; null lets the current one go. A change made
  // from inside a callback takes effect at the next event.
  virtual HRESULT putContentHandler(ISAXContentHandler* handler) noexcept = 0;
  virtual HRESULT getContentHandler(ISAXContentHandler** handler) noexcept = 0;
  // Reads the whole document from `source`. Fails with a code of the reader's own on an
  // empty, not well-formed or undecodable document and on a document type declaration,
  // and with a failure code when a callback fails.
  virtual HRESULT parse(VARIANT source) noexcept = 0;

 protected:
  ~ISAXXMLReader() = default;
};

}  // namespace pemu
