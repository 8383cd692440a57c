// UTF-8 and UTF-16 pieces both builds share: one code point written either way, and the
// conversion of UTF-8 that a parser has already checked. Callers that must judge malformed
// input or lone surrogates do so themselves before they encode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pemu {

// Writes `cp` as UTF-16 to `out` (room for two units): one unit below U+10000, a surrogate
// pair above. Returns the units written.
inline std::size_t EncodeUtf16(std::uint32_t cp, char16_t* out) noexcept {
  if (cp < 0x10000) {
    out[0] = static_cast<char16_t>(cp);
    return 1;
  }
  cp -= 0x10000;
  out[0] = static_cast<char16_t>(0xD800 + (cp >> 10));
  out[1] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  return 2;
}

// Writes `cp` (at most U+10FFFF) as UTF-8 to `out` (room for four bytes). Returns the bytes
// written.
inline std::size_t EncodeUtf8(std::uint32_t cp, char* out) noexcept {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

// Writes the UTF-16 form of `length` bytes of well-formed UTF-8 to `out`, which has room for
// `length` units (never more are needed); returns the units written. A sequence cut short
// at the end becomes U+FFFD.
std::size_t ConvertUtf8ToUtf16(char16_t* out, const char* text, std::size_t length) noexcept;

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

// Appends the UTF-16 form of `length` bytes of well-formed UTF-8 to a string of char16_t
// (of any allocator). May throw std::bad_alloc.
template <class String>
void AppendUtf16FromUtf8(String& out, const char* text, std::size_t length) {
  // At most one unit per byte; shrink to what was written afterwards.
  const std::size_t start = out.size();
  out.resize(start + length);
  out.resize(start + ConvertUtf8ToUtf16(out.data() + start, text, length));
}

}  // namespace pemu
