#include "platform/utf_text.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pemu {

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
    // Runs of ASCII, the usual case, convert without decoding: sixteen or eight bytes at a
    // time while none has its top bit set, then byte by byte up to the next other one.
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    while (end - s >= 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
      if (_mm_movemask_epi8(bytes) != 0) break;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_unpacklo_epi8(bytes, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 8), _mm_unpackhi_epi8(bytes, zero));
      s += 16;
      dst += 16;
    }
#endif
    while (end - s >= 8) {
      std::uint64_t word;
      std::memcpy(&word, s, sizeof word);
      if ((word & 0x8080808080808080ull) != 0) break;
      for (std::size_t k = 0; k < 8; ++k) dst[k] = s[k];
      s += 8;
      dst += 8;
    }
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
