/*
 * Peels digits off the magnitude from the right into a scratch buffer, measures the padded result,
 * and only then writes it out in reverse, so an output too small is left untouched.
 */
#include "platform/decimal_text.h"

namespace pemu {

std::size_t FormatDecimal(std::int64_t value, std::size_t width, char* out,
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
  // For -7 at width 4: one sign, one digit and two zeros make "-007", which needs a capacity of 5.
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
