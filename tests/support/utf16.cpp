/*
 * Converts test text between UTF-8 and UTF-16 with the platform layer's converters, replacing
 * malformed input instead of failing.
 */
#include "support/utf16.h"

#include "platform/utf_text.h"

namespace pemu::test {

std::u16string U16(std::string_view s) {
  std::u16string out;
  AppendUtf16FromUtf8(out, s.data(), s.size(), OnMalformed::kReplace);
  return out;
}

std::string U8(std::u16string_view s) {
  std::string out;
  AppendUtf8FromUtf16(out, s.data(), s.size(), OnMalformed::kReplace);
  return out;
}

}  // namespace pemu::test
