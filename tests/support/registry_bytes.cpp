/*
 * Turns UTF-16 text into bytes, low byte first whatever the host's own order, so U+20AC gives AC
 * 20.
 */
#include "support/registry_fixture.h"

namespace pemu::test {

std::vector<std::uint8_t> Utf16Bytes(const std::u16string& text, bool terminate) {
  std::vector<std::uint8_t> bytes;
  for (char16_t c : text) {
    bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  if (terminate) bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

}  // namespace pemu::test
