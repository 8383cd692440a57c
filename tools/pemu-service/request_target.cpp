/*
 * Reduces a request target to its path: characters are checked first, then scheme and host are
 * stripped from the absolute form, then the query is cut.
 */
#include "request_target.h"

#include "platform/utf_text.h"

namespace pemu::service {

bool ReadRequestTarget(std::string_view target, std::string& path) {
  if (target.empty()) return false;
  for (char c : target) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
  }
  if (target.front() != '/') {
    constexpr std::string_view scheme = "http://";
    if (target.size() < scheme.size() || !EqualsNoCase(target.substr(0, scheme.size()), scheme)) {
      return false;
    }
    target.remove_prefix(scheme.size());
    const std::size_t pathStart = target.find_first_of("/?");
    if (pathStart == 0 || target.empty()) return false;  // no host
    target = pathStart == std::string_view::npos ? std::string_view() : target.substr(pathStart);
  }
  target = target.substr(0, target.find('?'));
  path = target.empty() ? "/" : std::string(target);
  return true;
}

}  // namespace pemu::service
