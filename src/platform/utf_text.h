// Text pieces both builds share: the one conversion each way between UTF-8 and UTF-16, the
// one comparison without regard to case and the one length of a NUL-terminated UTF-16 text.
// Every conversion is told at its call what to do with malformed input.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pemu {

// What a conversion does with input that is not well-formed: in UTF-8 a bad or cut-short
// sequence, an overlong form, an encoded surrogate or a value past U+10FFFF; in UTF-16 a
// lone surrogate.
enum class OnMalformed {
  kReplace,  // each bad UTF-8 byte, or each lone surrogate, becomes U+FFFD
  kRefuse,   // the conversion fails and writes nothing
};

// What ConvertUtf8ToUtf16 returns for input it refused.
inline constexpr std::size_t kRefusedText = static_cast<std::size_t>(-1);

// Writes the UTF-16 form of `length` bytes of UTF-8 to `out`, which has room for `length`
// units (never more are needed). Returns the units written, or kRefusedText.
std::size_t ConvertUtf8ToUtf16(char16_t* out, const char* text, std::size_t length,
                               OnMalformed rule) noexcept;

// Appends the UTF-16 form of `length` bytes of UTF-8 to a string of char16_t (of any
// allocator). False, with `out` as it was, when the rule refused the input. May throw
// std::bad_alloc.
template <class String>
bool AppendUtf16FromUtf8(String& out, const char* text, std::size_t length, OnMalformed rule) {
  // At most one unit per byte; shrink to what was written afterwards.
  const std::size_t start = out.size();
  out.resize(start + length);
  const std::size_t units = ConvertUtf8ToUtf16(out.data() + start, text, length, rule);
  if (units == kRefusedText) {
    out.resize(start);
    return false;
  }
  out.resize(start + units);
  return true;
}

// The UTF-16 units that `length` bytes of well-formed UTF-8 convert to.
inline std::size_t Utf16LengthOfUtf8(const char* text, std::size_t length) noexcept {
  std::size_t units = 0;
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0) != 0x80) ++units;  // a lead byte or an ASCII one
    if (b >= 0xF0) ++units;           // beyond U+FFFF: a surrogate pair
  }
  return units;
}

// Appends the UTF-8 form of `length` units of UTF-16. False, with `out` as it was, when
// the rule refused the input. May throw std::bad_alloc.
bool AppendUtf8FromUtf16(std::string& out, const char16_t* text, std::size_t length,
                         OnMalformed rule);

// Units before the terminating NUL; 0 for a null pointer.
inline std::size_t TextLength(const char16_t* text) noexcept {
  std::size_t n = 0;
  if (text != nullptr) {
    while (text[n] != 0) ++n;
  }
  return n;
}

// The names the protocols and files compare without regard to case (header names, URL
// schemes, registry and profile names) fold the ASCII letters only; every other unit must
// match exactly.
template <class C>
constexpr C AsciiLower(C c) noexcept {
  return (c >= C('A') && c <= C('Z')) ? static_cast<C>(c - C('A') + C('a')) : c;
}

namespace detail {
template <class C>
constexpr bool EqualsNoCase(std::basic_string_view<C> a, std::basic_string_view<C> b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}
}  // namespace detail

constexpr bool EqualsNoCase(std::string_view a, std::string_view b) noexcept {
  return detail::EqualsNoCase(a, b);
}
constexpr bool EqualsNoCase(std::u16string_view a, std::u16string_view b) noexcept {
  return detail::EqualsNoCase(a, b);
}

}  // namespace pemu
