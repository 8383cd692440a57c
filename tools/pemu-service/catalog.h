// The product catalog that the service answers from: a line-based text file.
//
//   # product-id   latest   test-latest   primary-url   secondary-url
//   ABC-123        2.0.0    2.1.0         http://downloads.example.com/abc-123.exe   -
//
// Fields are separated by blanks (spaces or tabs); every product line has exactly five.
// A line whose first non-blank character is "#", and a blank line, is ignored. "-" in a
// URL field means the product has no such URL (answered as nil). Versions are dotted
// numbers (see version_order.h). Product ids match exactly, letter case included, and
// each may appear once. The file is UTF-8 (a byte-order mark is allowed) with LF or CR LF
// line ends; control characters are refused, so every field can go into XML as it is.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace pemu::service {

inline constexpr std::size_t MAX_CATALOG_FILE_SIZE = 1024 * 1024;
inline constexpr std::size_t MAX_CATALOG_LINE_LENGTH = 4096;

struct CATALOG_ENTRY {
  std::string productId;
  std::string latestVersion;      // answered in normal mode (TestMode 0)
  std::string testLatestVersion;  // answered in test mode (TestMode 1)
  std::optional<std::string> primaryUrl;    // none: written as nil
  std::optional<std::string> secondaryUrl;  // none: written as nil
};

class CCatalog {
 public:
  // Reads the file at `path`. On failure returns false and sets `error` to a message that
  // names the file and, for a content fault, the line; the catalog is then empty.
  bool LoadFile(const std::string& path, std::string& error);
  // The same for text already in memory; `origin` names it in messages.
  bool LoadText(std::string_view text, std::string_view origin, std::string& error);

  const CATALOG_ENTRY* Find(std::string_view productId) const;
  std::size_t Size() const noexcept { return m_entries.size(); }

 private:
  std::map<std::string, CATALOG_ENTRY, std::less<>> m_entries;
};

}  // namespace pemu::service
