#include "listen_socket.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/char_class.h"

namespace pemu::service {
namespace {

bool SplitAddress(std::string_view address, std::string& host, std::string& port) {
  const std::size_t colon = address.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string_view hostPart = address.substr(0, colon);
  const std::string_view portPart = address.substr(colon + 1);
  if (hostPart.front() == '[') {
    if (hostPart.size() < 3 || hostPart.back() != ']') return false;
    hostPart = hostPart.substr(1, hostPart.size() - 2);
  } else if (hostPart.find(':') != std::string_view::npos) {
    return false;  // an IPv6 address needs its brackets
  }
  if (portPart.empty() || portPart.size() > 5) return false;
  unsigned number = 0;
  for (char c : portPart) {
    if (!IsAsciiDigit(c)) return false;
    number = number * 10 + static_cast<unsigned>(c - '0');
  }
  if (number > 65535) return false;
  host = std::string(hostPart);
  port = std::string(portPart);
  return true;
}

// Numeric flags keep this from asking a name server. The brackets put back for IPv6 make the
// result acceptable to SplitAddress again.
std::string FormatAddress(const sockaddr_storage& address, socklen_t length) {
  char host[NI_MAXHOST];
  char port[NI_MAXSERV];
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host, port,
                  sizeof port, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return "?";
  }
  if (address.ss_family == AF_INET6) return std::string("[") + host + "]:" + port;
  return std::string(host) + ":" + port;
}

}  // namespace

bool IsListenAddress(std::string_view address) {
  std::string host;
  std::string port;
  return SplitAddress(address, host, port);
}

int OpenListenSocket(std::string_view address, std::string& bound, std::string& error) {
  std::string host;
  std::string port;
  if (!SplitAddress(address, host, port)) {
    error = "listen address must be HOST:PORT, got \"" + std::string(address) + "\"";
    return -1;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (const int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    error = "cannot resolve " + host + ": " + gai_strerror(rc);
    return -1;
  }
  // Stands if the list yields no socket; each failed try overwrites it, so the last failure is
  // reported. It is set on success too, so only a result of -1 gives `error` a meaning.
  error = "no address to listen on";
  int listening = -1;
  for (const addrinfo* ai = found; ai; ai = ai->ai_next) {
    const int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      error = std::string("socket: ") + std::strerror(errno);
      continue;
    }
    const int on = 1;
    // Lets a restarted service bind its port while old connections still linger in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, ai->ai_addr, ai->ai_addrlen) != 0 || listen(fd, 128) != 0) {
      // The text is built before close, which may change errno.
      error = "cannot listen on " + std::string(address) + ": " + std::strerror(errno);
      close(fd);
      continue;
    }
    sockaddr_storage name{};
    socklen_t length = sizeof name;
    getsockname(fd, reinterpret_cast<sockaddr*>(&name), &length);
    bound = FormatAddress(name, length);
    listening = fd;
    break;
  }
  freeaddrinfo(found);
  return listening;
}

}  // namespace pemu::service
