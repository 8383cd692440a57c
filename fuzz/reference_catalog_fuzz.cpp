// The reference service's catalog reader over arbitrary text. A catalog it takes answers
// for each of its products, with versions that order consistently: every pair of the
// catalog's versions compares the same both ways round and equal to itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalog.h"
#include "reference_answer_check.h"
#include "version_order.h"

using namespace pemu::service;
using pemu::fuzz::Require;

namespace {

int Sign(int v) { return (v > 0) - (v < 0); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  CCatalog catalog;
  std::string error;
  if (!catalog.LoadText(text, "fuzz", error)) {
    Require(catalog.Size() == 0 && !error.empty());
    return 0;
  }
  // Every product line names its product; collect the versions by looking each id up.
  std::vector<std::string> versions;
  std::size_t found = 0;
  const std::size_t bom = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  for (std::size_t at = bom; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    std::string_view line = text.substr(at, end == std::string_view::npos ? text.npos : end - at);
    at = end == std::string_view::npos ? text.size() : end + 1;
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) continue;
    line.remove_prefix(start);
    const std::string_view id = line.substr(0, line.find_first_of(" \t"));
    if (const CATALOG_ENTRY* entry = catalog.Find(id)) {
      ++found;
      Require(IsDottedVersion(entry->latestVersion) && IsDottedVersion(entry->testLatestVersion));
      versions.push_back(entry->latestVersion);
      versions.push_back(entry->testLatestVersion);
    }
  }
  Require(found >= catalog.Size());
  if (versions.size() > 64) versions.resize(64);
  for (const std::string& a : versions) {
    Require(CompareVersions(a, a) == 0);
    for (const std::string& b : versions) Require(Sign(CompareVersions(a, b)) == -Sign(CompareVersions(b, a)));
  }
  return 0;
}
