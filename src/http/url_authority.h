// The authority part of a URL, "//" [user "@"] host [":" port], as both the URLs the client
// asks for and the URL form of the proxy server setting write it. Each reader takes the
// port its own way; where the parts are is found here once.
#pragma once

#include <cstddef>

namespace pemu {

// Longest host, in units, of any URL taken apart.
inline constexpr std::size_t kMaxUrlHost = 256;

struct UrlAuthority {
  std::size_t hostBegin = 0;  // after any user part, which is never used
  std::size_t hostEnd = 0;    // a bracketed IPv6 literal keeps its brackets
  bool hasPort = false;       // a ':' follows the host; the port's text is (hostEnd, end)
  std::size_t end = 0;        // at the '/', '?' or '#' that ends the authority, or `length`
};

// Finds the authority that starts at `from` (just after the scheme's ':') in `length` units
// of `text`. False without the leading "//", for an empty host or one longer than
// kMaxUrlHost, and for a bracketed literal left open or followed by anything but ':'.
bool FindUrlAuthority(const char16_t* text, std::size_t length, std::size_t from,
                      UrlAuthority* out) noexcept;
// The same for an authority without the "//", starting at `from`: the proxy setting's
// "[literal]:port" form is read with the URL form's rules.
bool FindBareAuthority(const char16_t* text, std::size_t length, std::size_t from,
                       UrlAuthority* out) noexcept;

}  // namespace pemu
