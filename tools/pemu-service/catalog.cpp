#include "catalog.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "version_order.h"

namespace pemu::service {
namespace {

bool IsBlank(char c) noexcept { return c == ' ' || c == '\t'; }

// Well-formed UTF-8 without control characters (blanks aside): such text is valid XML
// character data once &, < and > are escaped.
bool IsCleanUtf8(std::string_view text) noexcept {
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
      ++i;
      continue;
    }
    std::size_t extra;
    char32_t code;
    // C0 and C1 could only begin overlong two-byte forms, so the range starts at C2; F5 and above
    // would lie beyond U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      code = c & 0x07;
    } else {
      return false;
    }
    // Refuses a sequence cut off by the end of the text and keeps text[i + k] in range: a lone C3
    // as last byte leaves 1 byte, and 1 <= 1 fails.
    if (text.size() - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      // Each following byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
      code = (code << 6) | (next & 0x3F);
    }
    const bool overlong = (extra == 2 && code < 0x800) || (extra == 3 && code < 0x10000);
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    // U+0080..U+009F are control characters as well, and U+FFFE/U+FFFF are no characters.
    if (overlong || surrogate || code > 0x10FFFF || code < 0xA0 || code == 0xFFFE ||
        code == 0xFFFF) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

// The fields are views into `line` and last only as long as the text behind it.
std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

std::optional<std::string> OptionalUrl(std::string_view field) {
  if (field == "-") return std::nullopt;
  return std::string(field);
}

}  // namespace

bool CCatalog::LoadFile(const std::string& path, std::string& error) {
  m_entries.clear();
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // The stream keeps no reason of its own; open() left it in errno.
    error = "cannot open catalog " + path + (errno != 0 ? std::string(": ") + std::strerror(errno) : "");
    return false;
  }
  std::string text;
  char block[8192];
  while (in.read(block, sizeof block) || in.gcount() > 0) {
    text.append(block, static_cast<std::size_t>(in.gcount()));
    if (text.size() > MAX_CATALOG_FILE_SIZE) {
      error = path + ": catalog larger than " + std::to_string(MAX_CATALOG_FILE_SIZE) + " bytes";
      return false;
    }
  }
  if (in.bad()) {
    error = "cannot read catalog " + path;
    return false;
  }
  return LoadText(text, path, error);
}

bool CCatalog::LoadText(std::string_view text, std::string_view origin, std::string& error) {
  m_entries.clear();
  auto fail = [&](std::size_t lineNumber, std::string_view why) {
    error = std::string(origin) + ":" + std::to_string(lineNumber) + ": " + std::string(why);
    m_entries.clear();
    return false;
  };
  if (text.size() > MAX_CATALOG_FILE_SIZE) return fail(0, "catalog too large");
  // Left in place, the mark would become part of the first product id, or hide a leading '#'.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);

  std::size_t lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    if (line.size() > MAX_CATALOG_LINE_LENGTH) return fail(lineNumber, "line too long");
    // Runs before comments are skipped, so a comment line must be well-formed too.
    if (!IsCleanUtf8(line)) return fail(lineNumber, "control character or invalid UTF-8");
    const std::vector<std::string_view> fields = SplitFields(line);
    if (fields.empty() || fields.front().front() == '#') continue;
    if (fields.size() != 5) {
      return fail(lineNumber,
                  "expected 5 fields (product-id latest test-latest primary-url secondary-url), "
                  "found " + std::to_string(fields.size()));
    }
    if (!IsDottedVersion(fields[1])) return fail(lineNumber, "latest version is not dotted numbers");
    if (!IsDottedVersion(fields[2])) {
      return fail(lineNumber, "test-latest version is not dotted numbers");
    }
    CATALOG_ENTRY entry{std::string(fields[0]), std::string(fields[1]), std::string(fields[2]),
                        OptionalUrl(fields[3]), OptionalUrl(fields[4])};
    // The key is copied because `entry` is moved from in the next statement, and the message still
    // needs the id.
    const std::string key = entry.productId;
    if (!m_entries.emplace(key, std::move(entry)).second) {
      return fail(lineNumber, "product " + key + " listed twice");
    }
  }
  return true;
}

const CATALOG_ENTRY* CCatalog::Find(std::string_view productId) const {
  const auto found = m_entries.find(productId);
  return found == m_entries.end() ? nullptr : &found->second;
}

}  // namespace pemu::service
