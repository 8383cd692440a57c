// The attributes of one element as expat reported them, converted to UTF-16 and held for
// the length of one startElement callback.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/hooked_allocator.h"
#include "platform/sax_attributes.h"

namespace pemu {

class CExpatAttributes final : public CSaxAttributesBase {
 public:
  // Takes expat's name/value pairs (names as "uri\1local\1prefix"), valid for the length
  // of one callback. They are converted on the first look-up, so a handler that never looks
  // (a skipped header entry) costs nothing.
  void Assign(const char** pairs, char separator) noexcept {
    m_pairs = pairs;
    m_separator = separator;
    m_ready = false;
  }
  // Gives back the room a long value took, once the document is read.
  void Trim() noexcept;

  HRESULT getLength(int* length) noexcept override;
  HRESULT getQName(int index, const char16_t** qname, int* qnameLength) noexcept override;
  HRESULT getValue(int index, const char16_t** value, int* valueLength) noexcept override;
  HRESULT getIndexFromName(const char16_t* uri, int uriLength, const char16_t* localName,
                           int localNameLength, int* index) noexcept override;
  HRESULT getIndexFromQName(const char16_t* qname, int qnameLength, int* index) noexcept override;
  HRESULT writeValueTo(int index, ISAXTextRoom* room) noexcept override;

 private:
  struct Span {
    std::size_t offset;
    std::size_t length;
  };
  struct Entry {
    Span uri, local, qname;
    bool valueReady;
  };
  // Converts the names once; false when memory is exhausted.
  bool Ready() noexcept;
  bool Equals(Span s, const char16_t* text, int length) const noexcept {
    return SameName(m_text.data() + s.offset, s.length, text, length);
  }
  void Out(Span s, const char16_t** text, int* length) const noexcept;

  const char** m_pairs = nullptr;
  char m_separator = 0;
  bool m_ready = false;
  HookedU16String m_text;    // every name, one after another
  // Each value in a text of its own, converted at the first look at it, so that no value
  // handed out moves and a value nobody asks for (a long one beside the one a handler
  // looks for) is never converted.
  HookedVector<HookedU16String> m_values;
  HookedVector<Entry> m_entries;
};

// The three parts of expat's "uri\1local\1prefix" form, pointing into the name.
struct ExpatNameParts {
  const char* uri;
  std::size_t uriLength;
  const char* local;
  std::size_t localLength;
  const char* prefix;  // nullptr when the name has none
  std::size_t prefixLength;
};
ExpatNameParts SplitExpatName(const char* name, char separator) noexcept;

// Splits expat's "uri\1local\1prefix" form and appends uri, local name and qualified name
// ("prefix:local", or the local name alone) as UTF-16 to `out`, reporting their places.
// May throw std::bad_alloc.
struct ExpatNameSpans {
  std::size_t uri, uriLength, local, localLength, qname, qnameLength;
};
ExpatNameSpans AppendExpatName(HookedU16String& out, const char* name, char separator);

}  // namespace pemu
