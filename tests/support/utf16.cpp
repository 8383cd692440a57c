#include "support/utf16.h"

#include <cstdint>

#include "platform/utf_text.h"

namespace pemu::test {

std::u16string U16(std::string_view s) {
  std::u16string out;
  AppendUtf16FromUtf8(out, s.data(), s.size());
  return out;
}

std::string U8(std::u16string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    std::uint32_t cp = s[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    char bytes[4];
    out.append(bytes, EncodeUtf8(cp, bytes));
  }
  return out;
}

}  // namespace pemu::test
