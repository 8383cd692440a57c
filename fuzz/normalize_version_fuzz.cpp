// Version normalising over arbitrary UTF-16 text: a result is always "%02d.%02d.%02d"-shaped
// and at most 19 characters.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "query/normalize_version.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<char16_t> raw;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    const char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (c == 0) break;
    raw.push_back(c);
  }
  raw.push_back(0);
  char16_t out[20];
  if (pemu::NormalizeVersion(raw.data(), out) == S_OK) {
    std::size_t n = 0;
    int dots = 0;
    while (n < 20 && out[n] != 0) dots += out[n++] == u'.';
    if (n >= 20 || dots != 2) __builtin_trap();
  }
  return 0;
}
