// The service's listening socket: the address it is given on the command line, bound and
// listening, and the address it ended up on (port 0 picks a free one).
#pragma once

#include <string>
#include <string_view>

namespace pemu::service {

// Whether `address` has the form OpenListenSocket takes (it may still fail to resolve or bind).
bool IsListenAddress(std::string_view address);

// Binds and listens on "HOST:PORT" ("[HOST]:PORT" for IPv6); HOST is a numeric address or a
// name. The socket, with `bound` set to "127.0.0.1:43125" or "[::1]:43125"; -1 with `error`.
int OpenListenSocket(std::string_view address, std::string& bound, std::string& error);

}  // namespace pemu::service
