/*
 * Converts whole strings between UTF-8 and UTF-16, replacing what `out` held. Both directions take
 * one code point at a time, check it and pass it to EncodeUtf16 or EncodeUtf8; ASCII skips that
 * step.
 */
#include "platform/posix/text_convert.h"

#include <cstdint>

#include "platform/utf_text.h"

namespace pemu::posix {

bool Utf8ToUtf16(const unsigned char* data, std::size_t size, std::u16string& out, bool strict) {
  // Written in place: a byte never gives more than one unit (a four-byte sequence gives two).
  out.resize(size);
  char16_t* dst = out.data();
  std::size_t i = 0;
  while (i < size) {
    const unsigned char b = data[i];
    if (b < 0x80) {
      *dst++ = b;
      ++i;
      continue;
    }
    std::size_t n = 0;
    std::uint32_t cp = 0;
    std::uint32_t min = 0;
    // `min` is the smallest code point that needs this length: C0 80 decodes to 0, below 0x80, so
    // it is refused as overlong. A stray continuation byte leaves `n` at 0.
    if ((b & 0xE0) == 0xC0) { n = 2; cp = b & 0x1F; min = 0x80; }
    else if ((b & 0xF0) == 0xE0) { n = 3; cp = b & 0x0F; min = 0x800; }
    else if ((b & 0xF8) == 0xF0) { n = 4; cp = b & 0x07; min = 0x10000; }
    // The length is tested first, so data[i + k] stays inside the input.
    bool ok = n != 0 && size - i >= n;
    for (std::size_t k = 1; ok && k < n; ++k) {
      const unsigned char c = data[i + k];
      if ((c & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (!ok) {
      if (strict) {
        out.clear();
        return false;
      }
      *dst++ = u'\uFFFD';
      // Only one byte is skipped, so a final cut-off E2 82 gives two U+FFFD.
      ++i;
      continue;
    }
    dst += EncodeUtf16(cp, dst);
    i += n;
  }
  out.resize(static_cast<std::size_t>(dst - out.data()));
  return true;
}

bool Utf16ToUtf8(std::u16string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t cp = text[i];
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
      continue;
    }
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      // For example, D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      return false;
    }
    char bytes[4];
    out.append(bytes, EncodeUtf8(cp, bytes));
  }
  return true;
}

}  // namespace pemu::posix
