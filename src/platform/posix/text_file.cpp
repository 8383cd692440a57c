/*
 * Turns file bytes into UTF-16 text, and text into little-endian bytes. DecodeTextFile empties
 * `text` and picks the decoder by the leading mark; the other two functions add to what their
 * target holds.
 */
#include "platform/posix/text_file.h"

namespace pemu::posix {

bool AppendUtf16FromLittleEndian(std::u16string& text, const std::uint8_t* data,
                                 std::size_t size, OnMalformed rule) {
  if (size % 2 != 0 && rule == OnMalformed::kRefuse) return false;
  text.reserve(text.size() + (size + 1) / 2);
  // The bound leaves a lone last byte out: five bytes give two units here, then U+FFFD below.
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  }
  if (size % 2 != 0) text.push_back(u'\xFFFD');
  return true;
}

void AppendLittleEndian(std::vector<std::uint8_t>& bytes, std::u16string_view text) {
  bytes.reserve(bytes.size() + 2 * text.size());
  for (const char16_t c : text) {
    bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
}

bool DecodeTextFile(const std::uint8_t* data, std::size_t size, OnMalformed rule,
                    std::u16string& text) {
  text.clear();
  if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
    return AppendUtf16FromLittleEndian(text, data + 2, size - 2, rule);
  }
  // Left in place, the mark would be decoded as a character at the start of the text.
  if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
    data += 3;
    size -= 3;
  }
  return AppendUtf16FromUtf8(text, reinterpret_cast<const char*>(data), size, rule);
}

}  // namespace pemu::posix
