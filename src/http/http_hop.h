// One request of an exchange as it went out, as the HTTP client notes it for whoever
// inspects a call: the URL asked for and the connection that carried it (the proxy
// server's, or the URL's own host and port).
#pragma once

#include <cstdint>
#include <string>

namespace pemu {

struct HttpHop {
  std::u16string url;  // http://host:port/path?query
  std::u16string host;
  std::uint16_t port = 0;
  bool proxied = false;
};

}  // namespace pemu
