// Decimal text of an integer, written by the library itself: the C library's printf family
// would bring its whole formatter (floating point, locales, wide streams) into the DLL for
// the two numbers the library ever writes, a port and the pieces of a version.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pemu {

// Writes `value` in decimal into `out` with a terminating NUL, as printf's "%0<width>d"
// does: a '-' first for a negative value, then zeros up to `width` characters in all.
// Returns the number of characters before the NUL, or 0 (and writes nothing) when they
// and the NUL do not fit in `capacity`.
inline std::size_t FormatDecimal(std::int64_t value, std::size_t width, char* out,
                                 std::size_t capacity) noexcept {
  // The magnitude as unsigned, so the most negative value has one too.
  const bool negative = value < 0;
  std::uint64_t magnitude = negative ? 0u - static_cast<std::uint64_t>(value)
                                     : static_cast<std::uint64_t>(value);
  char digits[20];  // 18446744073709551615 has 20
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);

  const std::size_t sign = negative ? 1 : 0;
  const std::size_t zeros = width > sign + count ? width - sign - count : 0;
  const std::size_t length = sign + zeros + count;
  if (length >= capacity) return 0;
  std::size_t at = 0;
  if (negative) out[at++] = '-';
  for (std::size_t i = 0; i < zeros; ++i) out[at++] = '0';
  while (count != 0) out[at++] = digits[--count];
  out[at] = '\0';
  return length;
}

}  // namespace pemu
