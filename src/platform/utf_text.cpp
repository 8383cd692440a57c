#include "platform/utf_text.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pemu {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool IsSurrogate(std::uint32_t cp) noexcept { return cp >= 0xD800 && cp <= 0xDFFF; }

// Decodes the sequence that starts with the non-ASCII byte at `s`: its code point and its
// length, or 0 when it is not a well-formed sequence within `end`.
std::size_t DecodeSequence(const unsigned char* s, const unsigned char* end,
                           std::uint32_t* cp) noexcept {
  const unsigned char b = *s;
  std::size_t n;
  std::uint32_t min;
  if ((b & 0xE0) == 0xC0) {
    n = 2;
    *cp = b & 0x1Fu;
    min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    n = 3;
    *cp = b & 0x0Fu;
    min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    n = 4;
    *cp = b & 0x07u;
    min = 0x10000;
  } else {
    return 0;
  }
  if (static_cast<std::size_t>(end - s) < n) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((s[k] & 0xC0) != 0x80) return 0;
    *cp = (*cp << 6) | (s[k] & 0x3Fu);
  }
  if (*cp < min || *cp > 0x10FFFF || IsSurrogate(*cp)) return 0;
  return n;
}

// Writes `cp` as UTF-8 to `out` (room for four bytes); returns the bytes written.
std::size_t EncodeUtf8(std::uint32_t cp, char* out) noexcept {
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

}  // namespace

std::size_t ConvertUtf8ToUtf16(char16_t* out, const char* text, std::size_t length,
                               OnMalformed rule) noexcept {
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
    std::uint32_t cp = 0;
    const std::size_t n = DecodeSequence(s, end, &cp);
    if (n == 0) {
      if (rule == OnMalformed::kRefuse) return kRefusedText;
      *dst++ = kReplacement;
      ++s;
      continue;
    }
    s += n;
    if (cp < 0x10000) {
      *dst++ = static_cast<char16_t>(cp);
    } else {
      cp -= 0x10000;
      *dst++ = static_cast<char16_t>(0xD800 + (cp >> 10));
      *dst++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
  }
  return static_cast<std::size_t>(dst - out);
}

bool AppendUtf8FromUtf16(std::string& out, const char16_t* text, std::size_t length,
                         OnMalformed rule) {
  const std::size_t start = out.size();
  out.reserve(start + length);
  for (std::size_t i = 0; i < length; ++i) {
    std::uint32_t cp = text[i];
    if (cp < 0x80) {
      // A run of ASCII, the usual case, is narrowed in one step rather than unit by unit.
      std::size_t run = i + 1;
      while (run < length && text[run] < 0x80) ++run;
      const std::size_t at = out.size();
      out.resize(at + (run - i));
      char* dst = out.data() + at;
      for (std::size_t k = i; k < run; ++k) *dst++ = static_cast<char>(text[k]);
      i = run - 1;
      continue;
    }
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
      ++i;
    } else if (IsSurrogate(cp)) {
      if (rule == OnMalformed::kRefuse) {
        out.resize(start);
        return false;
      }
      cp = kReplacement;
    }
    char bytes[4];
    out.append(bytes, EncodeUtf8(cp, bytes));
  }
  return true;
}

}  // namespace pemu
