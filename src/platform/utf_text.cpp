#include "platform/utf_text.h"

namespace pemu {
namespace {

// The well-formed sequences of UTF-8: the second byte's range depends on the first, which
// is what keeps out overlong forms, surrogates and code points beyond U+10FFFF.
bool IsWellFormedUtf8(const unsigned char* s, std::size_t length) noexcept {
  std::size_t i = 0;
  while (i < length) {
    const unsigned char b = s[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t n = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      n = 3;
      if (b == 0xE0) low = 0xA0;
      if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      n = 4;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (length - i < n || s[i + 1] < low || s[i + 1] > high) return false;
    for (std::size_t k = 2; k < n; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

}  // namespace

bool AppendUtf16FromUncheckedUtf8(std::u16string& out, const char* text, std::size_t length) {
  if (!IsWellFormedUtf8(reinterpret_cast<const unsigned char*>(text), length)) return false;
  AppendUtf16FromUtf8(out, text, length);
  return true;
}

void AppendUtf16FromUtf8(std::u16string& out, const char* text, std::size_t length) {
  // At most one unit per byte; shrink to what was written afterwards.
  const std::size_t start = out.size();
  out.resize(start + length);
  out.resize(start + ConvertUtf8ToUtf16(out.data() + start, text, length));
}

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
