/*
 * Looks a field up for the client's GetHeader and GetTrailer, narrowing the UTF-16 name to ASCII
 * for the reader and widening the bytes found.
 */
#include "http/http_client.h"

namespace pemu {

std::u16string HeaderText(const std::string& value) {
  std::u16string out;
  out.reserve(value.size());
  // Through unsigned char, so that byte 0xE9 becomes 0x00E9 and not 0xFFE9 where char is signed.
  for (char c : value) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  return out;
}

bool FindAnswerField(const HttpAnswerReader& answer, bool trailer, const char16_t* name,
                     std::u16string* value) {
  value->clear();
  if (name == nullptr) return false;
  std::string ascii;
  for (const char16_t* p = name; *p != 0; ++p) {
    if (*p > 0x7E) return false;
    ascii.push_back(static_cast<char>(*p));
  }
  const std::string* found =
      trailer ? answer.FindTrailer(ascii.c_str()) : answer.FindHeader(ascii.c_str());
  if (found == nullptr) return false;
  *value = HeaderText(*found);
  return true;
}

}  // namespace pemu
