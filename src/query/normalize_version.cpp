#include "query/normalize_version.h"

#include <cstdint>

#include "platform/decimal_text.h"

#include "platform/char_class.h"

namespace pemu {
namespace {

constexpr std::size_t kCapacity = 20;  // units, terminator included

std::int32_t ToInt32(const char16_t* p) noexcept {
  while (IsCSpace(*p)) ++p;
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

  // Each piece as "%02d", joined by dots; a form longer than the service takes is refused.
  char text[kCapacity];
  std::size_t n = 0;
  for (int i = 0; i < 3; ++i) {
    if (i != 0) {
      if (n + 1 >= kCapacity) return E_INVALIDARG;
      text[n++] = '.';
    }
    const std::size_t written = FormatDecimal(ToInt32(pieces[i]), 2, text + n, kCapacity - n);
    if (written == 0) return E_INVALIDARG;
    n += written;
  }
  for (std::size_t i = 0; i <= n; ++i) normalized[i] = static_cast<char16_t>(static_cast<unsigned char>(text[i]));
  return S_OK;
}

}  // namespace pemu
