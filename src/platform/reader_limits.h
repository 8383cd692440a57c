// The limits every XML reader holds a document to, the same on both builds whatever its
// parser would allow, so that an answer reads or fails alike everywhere and no shape of
// answer makes the reader's work or memory grow faster than the bytes received.
#pragma once

#include <cstddef>

namespace pemu {

// Nested elements: 256 levels read, the 257th fails (MSXML 6.0's own default).
inline constexpr std::size_t kMaxElementDepth = 256;
// Attributes of one element, its namespace declarations counted with them.
inline constexpr std::size_t kMaxAttributes = 1024;
// UTF-16 units of a qualified name (element or attribute) or of a declared prefix.
inline constexpr std::size_t kMaxNameLength = 1024;

// One document's standing against the limits. Each check answers false when the document
// must be refused.
class CReaderLimits {
 public:
  void Reset() noexcept {
    m_depth = 0;
    m_declarations = 0;
  }
  // A namespace declaration on the element that starts next. Its URI is held to the
  // length of a name: every element and attribute in its namespace carries it.
  bool NoteDeclaration(std::size_t prefixLength, std::size_t uriLength) noexcept {
    ++m_declarations;
    return prefixLength <= kMaxNameLength && uriLength <= kMaxNameLength &&
           m_declarations <= kMaxAttributes;
  }
  // An element starts, with `attributes` attributes besides its declarations.
  bool EnterElement(std::size_t qnameLength, std::size_t attributes) noexcept {
    const std::size_t declared = m_declarations;
    m_declarations = 0;
    ++m_depth;
    return m_depth <= kMaxElementDepth && qnameLength <= kMaxNameLength &&
           attributes <= kMaxAttributes - declared;
  }
  static bool NameFits(std::size_t length) noexcept { return length <= kMaxNameLength; }
  void LeaveElement() noexcept {
    if (m_depth > 0) --m_depth;
  }

 private:
  std::size_t m_depth = 0;
  std::size_t m_declarations = 0;
};

}  // namespace pemu
