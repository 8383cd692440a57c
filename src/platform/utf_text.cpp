#include "platform/utf_text.h"

namespace pemu {

std::size_t ConvertUtf8ToUtf16(char16_t* out, const char* text, std::size_t length) noexcept {
  char16_t* dst = out;
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* end = s + length;
  while (s < end) {
    // Runs of ASCII, the usual case, convert without decoding.
    const unsigned char* ascii = s;
    while (ascii < end && *ascii < 0x80) ++ascii;
    const std::size_t run = static_cast<std::size_t>(ascii - s);
    for (std::size_t k = 0; k < run; ++k) dst[k] = s[k];
    dst += run;
    s = ascii;
    if (s == end) break;
    const unsigned char b = *s;
    if (b < 0x80) {
      *dst++ = b;
      ++s;
      continue;
    }
    std::uint32_t cp;
    std::size_t n;
    if ((b >> 5) == 0x6) {
      cp = b & 0x1F;
      n = 2;
    } else if ((b >> 4) == 0xE) {
      cp = b & 0x0F;
      n = 3;
    } else {
      cp = b & 0x07;
      n = 4;
    }
    if (static_cast<std::size_t>(end - s) < n) {
      // Cannot happen with expat's checked text; never read past the end regardless.
      *dst++ = 0xFFFD;
      break;
    }
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (s[k] & 0x3F);
    s += n;
    dst += EncodeUtf16(cp, dst);
  }
  return static_cast<std::size_t>(dst - out);
}

}  // namespace pemu
