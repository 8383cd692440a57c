#include "query/normalize_version.h"

#include <charconv>
#include <cstdint>

namespace pemu {
namespace {

constexpr std::size_t kCapacity = 20;  // units, terminator included

bool IsWhite(char16_t c) noexcept {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

std::int32_t ToInt32(const char16_t* p) noexcept {
  while (IsWhite(*p)) ++p;
  bool negative = false;
  if (*p == u'+' || *p == u'-') negative = *p++ == u'-';
  constexpr std::int64_t kLimit = 2147483648LL;  // magnitude of the most negative value
  std::int64_t magnitude = 0;
  for (; *p >= u'0' && *p <= u'9'; ++p) {
    magnitude = magnitude * 10 + (*p - u'0');
    if (magnitude > kLimit) magnitude = kLimit;  // clamped; further digits change nothing
  }
  if (negative) return static_cast<std::int32_t>(-magnitude);
  return magnitude >= kLimit ? INT32_MAX : static_cast<std::int32_t>(magnitude);
}

// Appends `value` in decimal with at least two characters ("%02d": a leading zero before a
// single digit) at `at`, which has room for 12; returns the new end.
std::size_t AppendPiece(char* text, std::size_t at, std::int32_t value) noexcept {
  char digits[11];  // "-2147483648"
  const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  if (value >= 0 && value < 10) text[at++] = '0';
  for (const char* d = digits; d != end; ++d) text[at++] = *d;
  return at;
}

}  // namespace

HRESULT NormalizeVersion(const char16_t* rawVersion, char16_t (&normalized)[20]) noexcept {
  if (rawVersion == nullptr) return E_POINTER;
  char16_t work[kCapacity];
  std::size_t length = 0;
  for (; rawVersion[length] != 0; ++length) {
    if (length == kCapacity - 1) return E_INVALIDARG;
    work[length] = rawVersion[length];
  }
  work[length] = 0;

  // Split in place: each piece ends at its '.', which becomes a terminator.
  const char16_t* pieces[3];
  int count = 0;
  char16_t* p = work;
  while (count < 3) {
    while (*p == u'.') ++p;
    if (*p == 0) break;
    pieces[count++] = p;
    while (*p != 0 && *p != u'.') ++p;
    if (*p == u'.') *p++ = 0;
  }
  if (count < 3) return E_INVALIDARG;

  // Three pieces of at most 12 characters each and two dots.
  char text[48];
  std::size_t at = AppendPiece(text, 0, ToInt32(pieces[0]));
  text[at++] = '.';
  at = AppendPiece(text, at, ToInt32(pieces[1]));
  text[at++] = '.';
  at = AppendPiece(text, at, ToInt32(pieces[2]));
  if (at > kCapacity - 1) return E_INVALIDARG;
  for (std::size_t i = 0; i < at; ++i) normalized[i] = static_cast<char16_t>(text[i]);
  normalized[at] = 0;
  return S_OK;
}

}  // namespace pemu
