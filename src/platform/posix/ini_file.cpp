#include "platform/posix/ini_file.h"

#include "platform/char_class.h"
#include "platform/posix/text_file.h"
#include "platform/utf_text.h"

namespace pemu::posix {
namespace {

std::u16string_view Trim(std::u16string_view s) noexcept {
  while (!s.empty() && IsCSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsCSpace(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

bool FindProfileValue(const std::uint8_t* data, std::size_t size, std::u16string_view section,
                      std::u16string_view key, std::u16string& value) {
  value.clear();
  // A damaged byte spoils only the line it stands in.
  std::u16string text;
  DecodeTextFile(data, size, OnMalformed::kReplace, text);
  const std::u16string_view wantedSection = Trim(section);
  const std::u16string_view wantedKey = Trim(key);
  // In: inside the first section of that name; Before: not reached yet; After: left it.
  enum class Place { Before, In, After } place = Place::Before;
  std::size_t pos = 0;
  while (pos < text.size() && place != Place::After) {
    std::size_t end = pos;
    while (end < text.size() && text[end] != u'\n' && text[end] != u'\r') ++end;
    const std::u16string_view line = Trim(std::u16string_view(text).substr(pos, end - pos));
    pos = end;
    // Taking CR and then LF consumes a CR LF pair as one line end, and either one alone as well.
    if (pos < text.size() && text[pos] == u'\r') ++pos;
    if (pos < text.size() && text[pos] == u'\n') ++pos;
    if (line.empty() || line.front() == u';') continue;
    if (line.front() == u'[') {
      const std::size_t close = line.find(u']');
      // Without a ']' the name runs to the line's end, so "[Main" opens section Main.
      const std::u16string_view name =
          Trim(close == std::u16string_view::npos ? line.substr(1) : line.substr(1, close - 1));
      if (place == Place::In) {
        place = Place::After;
      } else if (EqualsNoCase(name, wantedSection)) {
        place = Place::In;
      }
      continue;
    }
    if (place != Place::In) continue;
    const std::size_t eq = line.find(u'=');
    // With no '=', eq is npos and the whole line is the name: a bare key is found with an empty
    // value.
    const std::u16string_view name = Trim(line.substr(0, eq));
    if (!EqualsNoCase(name, wantedKey)) continue;
    std::u16string_view found = eq == std::u16string_view::npos ? std::u16string_view{} : Trim(line.substr(eq + 1));
    // The size test keeps a lone quote, both front and back of its text, from passing as a pair.
    if (found.size() >= 2 && (found.front() == u'"' || found.front() == u'\'') && found.back() == found.front()) {
      found = found.substr(1, found.size() - 2);
    }
    value.assign(found);
    return true;
  }
  return false;
}

std::uint32_t ProfileValueToInt(std::u16string_view value, int defaultValue) noexcept {
  std::size_t i = 0;
  while (i < value.size() && IsCSpace(value[i])) ++i;
  if (i == value.size()) return static_cast<std::uint32_t>(defaultValue);
  bool negative = false;
  if (value[i] == u'+' || value[i] == u'-') negative = value[i++] == u'-';
  // The platform's prefixes, in lower case only: "0X1" is the number 0 followed by text.
  std::uint32_t base = 10;
  if (i + 1 < value.size() && value[i] == u'0') {
    const char16_t prefix = value[i + 1];
    base = prefix == u'x' ? 16 : prefix == u'o' ? 8 : prefix == u'b' ? 2 : 10;
    if (base != 10) i += 2;
  }
  std::uint32_t number = 0;
  for (; i < value.size(); ++i) {
    const char16_t c = value[i];
    std::uint32_t digit;
    if (c >= u'0' && c <= u'9') digit = c - u'0';
    else if (c >= u'a' && c <= u'f') digit = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F') digit = c - u'A' + 10;
    else break;
    if (digit >= base) break;
    number = number * base + digit;
  }
  return negative ? 0u - number : number;
}

}  // namespace pemu::posix
