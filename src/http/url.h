// A URL taken apart into the pieces the HTTP client needs: scheme, host, port, path and
// query. Each piece has a fixed bound; text that exceeds one does not parse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "http/url_authority.h"

namespace pemu {

class CUrl {
 public:
  static constexpr std::size_t kMaxScheme = 32;
  static constexpr std::size_t kMaxHost = kMaxUrlHost;
  static constexpr std::size_t kMaxPath = 2048;
  static constexpr std::size_t kMaxQuery = 2048;

  // Parses "scheme://[user@]host[:port][/path][?query][#fragment]" from `length` units of
  // `text`, which must be in URL form (see EscapeUrl). False leaves the URL empty. A user
  // part is dropped: credentials are never sent.
  bool Parse(const char16_t* text, std::size_t length);
  bool Parse(const std::u16string& text) { return Parse(text.data(), text.size()); }
  void Clear() noexcept;

  const std::u16string& Scheme() const noexcept { return scheme_; }
  const std::u16string& Host() const noexcept { return host_; }
  // 0 when the URL names no port.
  std::uint16_t Port() const noexcept { return port_; }
  const std::u16string& Path() const noexcept { return path_; }
  // With its leading "?", or empty.
  const std::u16string& Query() const noexcept { return query_; }

  bool IsHttp() const noexcept;  // scheme "http" (any case) and a host

  void SetPort(std::uint16_t port) noexcept { port_ = port; }
  // False when a piece exceeds its bound.
  bool SetPathAndQuery(const char16_t* text, std::size_t length);

 private:
  std::u16string scheme_;
  std::u16string host_;
  std::uint16_t port_ = 0;
  std::u16string path_;
  std::u16string query_;
};

// Writes `length` units of `text` in URL form: every character that may not stand in a URL
// (controls, space, non-ASCII and  " < > \ ^ ` { | } ) becomes %XX of its UTF-8 bytes.
// Existing %XX sequences are kept. False on a lone surrogate.
bool EscapeUrl(const char16_t* text, std::size_t length, std::u16string* out);

// The URL a redirect leads to: `location` with white space trimmed; with a scheme it is
// taken as it is, with a leading "/" it keeps the current scheme, host and port, otherwise
// it is relative to the current path up to its last "/". A result without a port takes
// port 80. Characters that may not stand in a URL are escaped, so nothing of the location
// can break the request line. False when the result does not parse.
bool ResolveRedirect(const CUrl& current, const char16_t* location, std::size_t length,
                     CUrl* next);
// The same for a Location field as received: bytes outside ASCII are taken as the UTF-8
// they are and escaped once each.
bool ResolveRedirect(const CUrl& current, const std::string& location, CUrl* next);

}  // namespace pemu
