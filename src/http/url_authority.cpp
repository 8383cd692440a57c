#include "http/url_authority.h"

namespace pemu {

bool FindUrlAuthority(const char16_t* text, std::size_t length, std::size_t from,
                      UrlAuthority* out) noexcept {
  if (from > length || length - from < 2 || text[from] != u'/' || text[from + 1] != u'/') {
    return false;
  }
  return FindBareAuthority(text, length, from + 2, out);
}

bool FindBareAuthority(const char16_t* text, std::size_t length, std::size_t from,
                       UrlAuthority* out) noexcept {
  if (from > length) return false;
  std::size_t i = from;
  std::size_t end = i;
  while (end < length && text[end] != u'/' && text[end] != u'?' && text[end] != u'#') ++end;
  for (std::size_t k = i; k < end; ++k) {
    if (text[k] == u'@') i = k + 1;
  }
  // The host ends at the port's colon; a bracketed literal holds colons of its own.
  std::size_t hostEnd = i;
  if (hostEnd < end && text[hostEnd] == u'[') {
    while (hostEnd < end && text[hostEnd] != u']') ++hostEnd;
    if (hostEnd == end) return false;
    ++hostEnd;
    if (hostEnd < end && text[hostEnd] != u':') return false;
  } else {
    while (hostEnd < end && text[hostEnd] != u':') ++hostEnd;
  }
  if (hostEnd == i || hostEnd - i > kMaxUrlHost) return false;
  out->hostBegin = i;
  out->hostEnd = hostEnd;
  out->hasPort = hostEnd < end;
  out->end = end;
  return true;
}

}  // namespace pemu
