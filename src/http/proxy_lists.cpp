#include "http/proxy_lists.h"

#include <cstddef>

#include "platform/char_class.h"
#include "platform/utf_text.h"

namespace pemu {
namespace {

std::u16string_view Trimmed(std::u16string_view text) noexcept {
  while (!text.empty() && IsSpaceOrTab(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpaceOrTab(text.back())) text.remove_suffix(1);
  return text;
}

// The next ';'-separated entry of `rest`, trimmed; `rest` keeps what follows it.
std::u16string_view NextEntry(std::u16string_view* rest) noexcept {
  const std::size_t end = rest->find(u';');
  const std::u16string_view entry = rest->substr(0, end);
  rest->remove_prefix(end == std::u16string_view::npos ? rest->size() : end + 1);
  return Trimmed(entry);
}

// The whole of `text` against `pattern`, '*' standing for any run, letters without regard
// to case. A '*' is returned to only when what follows it fails, each time one unit
// further on, so the work is bounded by the product of the two lengths and nothing recurses.
bool MatchesPattern(std::u16string_view pattern, std::u16string_view text) noexcept {
  constexpr std::size_t kNone = std::u16string_view::npos;
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = kNone;  // the last '*' passed, and where its run ended
  std::size_t starText = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == u'*') {
      star = p++;
      starText = t;
    } else if (p < pattern.size() && AsciiLower(pattern[p]) == AsciiLower(text[t])) {
      ++p;
      ++t;
    } else if (star != kNone) {
      p = star + 1;
      t = ++starText;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  return p == pattern.size();
}

}  // namespace

bool SelectHttpProxyAddress(std::u16string_view value, std::u16string_view* address) noexcept {
  if (value.find(u'=') == std::u16string_view::npos) {
    *address = value;
    return true;
  }
  std::u16string_view rest = value;
  while (!rest.empty()) {
    const std::u16string_view entry = NextEntry(&rest);
    const std::size_t equals = entry.find(u'=');
    if (equals == std::u16string_view::npos) continue;
    if (EqualsNoCase(Trimmed(entry.substr(0, equals)), u"http")) {
      *address = Trimmed(entry.substr(equals + 1));
      return true;
    }
  }
  *address = std::u16string_view();
  return false;
}

bool BypassesProxy(std::u16string_view list, std::u16string_view host) noexcept {
  if (host.empty()) return false;
  // An IPv6 literal, bracketed as URLs write it, has no dot and is still no local name; an
  // entry may name it with its brackets or without.
  const bool literal = host.find(u':') != std::u16string_view::npos;
  std::u16string_view bare = host;
  if (literal && bare.size() >= 2 && bare.front() == u'[' && bare.back() == u']') {
    bare = bare.substr(1, bare.size() - 2);
  }
  std::u16string_view rest = list;
  while (!rest.empty()) {
    const std::u16string_view entry = NextEntry(&rest);
    if (entry.empty()) continue;
    if (EqualsNoCase(entry, u"<local>")) {
      if (!literal && host.find(u'.') == std::u16string_view::npos) return true;
    } else if (MatchesPattern(entry, host) ||
               (bare.size() != host.size() && MatchesPattern(entry, bare))) {
      return true;
    }
  }
  return false;
}

}  // namespace pemu
