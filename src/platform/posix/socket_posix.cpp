// BSD sockets with non-blocking descriptors and poll(): every wait is bounded.
#include "platform/seam_points.h"
#include "platform/socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/clock.h"
#include "platform/decimal_text.h"

namespace pemu::platform {
namespace {

// When a wait of `timeoutMs` begun now must end.
std::uint64_t Until(std::uint32_t timeoutMs) { return MonotonicMs() + timeoutMs; }

// The poll time-out that ends at `until`.
int PollTimeout(std::uint64_t until) {
  const std::uint64_t now = MonotonicMs();
  if (now >= until) return 0;
  const std::uint64_t left = until - now;
  return left > static_cast<std::uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(left);
}

// 1 ready, 0 timed out, -1 failed. A signal that interrupts the wait does not lengthen it:
// the wait resumes with the time that remains. `revents`, when asked for, receives what
// poll saw.
int WaitFor(int fd, short events, std::uint64_t until, short* revents = nullptr) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int r = ::poll(&p, 1, PollTimeout(until));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (revents != nullptr) *revents = p.revents;
    return r == 0 ? 0 : 1;
  }
}

}  // namespace

bool SocketLayerStart() noexcept {
  socket_fault::CountLayerStarted();
  return true;
}
void SocketLayerStop() noexcept { socket_fault::CountLayerStopped(); }

SocketHandle SocketConnect(const char* host, std::uint16_t port,
                           std::uint32_t timeoutMs) noexcept {
  if (!socket_fault::OperationPermitted()) return kNoSocket;
  socket_route::Apply(&host, &port);
  // A numeric address (the usual proxy server setting) is the resolver's only answer for
  // it anyway; taken apart here, it costs the resolver's allocations nothing.
  sockaddr_in v4{};
  sockaddr_in6 v6{};
  addrinfo numeric{};
  numeric.ai_socktype = SOCK_STREAM;
  numeric.ai_protocol = IPPROTO_TCP;
  if (::inet_pton(AF_INET, host, &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    numeric.ai_family = AF_INET;
    numeric.ai_addr = reinterpret_cast<sockaddr*>(&v4);
    numeric.ai_addrlen = sizeof v4;
  } else if (::inet_pton(AF_INET6, host, &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    numeric.ai_family = AF_INET6;
    numeric.ai_addr = reinterpret_cast<sockaddr*>(&v6);
    numeric.ai_addrlen = sizeof v6;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (numeric.ai_addr == nullptr) {
    char service[8];
    FormatDecimal(port, 0, service, sizeof service);
    if (::getaddrinfo(host, service, &hints, &found) != 0 || found == nullptr) return kNoSocket;
  }
  const addrinfo* first = found != nullptr ? found : &numeric;
  // Non-blocking from the start, so every wait below is a bounded poll.
  int fd = ::socket(first->ai_family, first->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                    first->ai_protocol);
  bool ok = fd >= 0;
  if (ok && ::connect(fd, first->ai_addr, first->ai_addrlen) != 0) {
    short revents = 0;
    ok = errno == EINPROGRESS && WaitFor(fd, POLLOUT, Until(timeoutMs), &revents) == 1;
    // A connecting socket turns writable only once connected, and a failed one reports an
    // error or a hang-up as well: only then is the reason asked for.
    if (ok && revents != POLLOUT) {
      int error = 0;
      socklen_t size = sizeof error;
      ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
  }
  if (found != nullptr) ::freeaddrinfo(found);
  if (ok) {
    socket_fault::CountOpened();
    return static_cast<SocketHandle>(fd);
  }
  if (fd >= 0) ::close(fd);
  return kNoSocket;
}

void SocketSendAtOnce(SocketHandle socket) noexcept {
  const int one = 1;
  ::setsockopt(static_cast<int>(socket), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

SocketIo SocketSendSome(SocketHandle socket, const void* data, std::size_t length,
                        std::size_t* sent, std::uint32_t timeoutMs) noexcept {
  *sent = 0;
  if (!socket_fault::OperationPermitted()) return SocketIo::kFailed;
  const int fd = static_cast<int>(socket);
  const std::uint64_t until = Until(timeoutMs);
  // A connection usually has room, so the send is tried first and the wait is only for a
  // full send buffer.
  for (;;) {
    const ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
    if (n >= 0) {
      *sent = static_cast<std::size_t>(n);
      return SocketIo::kDone;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return SocketIo::kFailed;
    const int w = WaitFor(fd, POLLOUT, until);
    if (w <= 0) return w == 0 ? SocketIo::kTimedOut : SocketIo::kFailed;
  }
}

SocketIo SocketReceiveSome(SocketHandle socket, void* buffer, std::size_t capacity,
                           std::size_t* received, std::uint32_t timeoutMs) noexcept {
  *received = 0;
  if (!socket_fault::OperationPermitted()) return SocketIo::kFailed;
  const int fd = static_cast<int>(socket);
  const std::uint64_t until = Until(timeoutMs);
  for (;;) {
    const int w = WaitFor(fd, POLLIN, until);
    if (w <= 0) return w == 0 ? SocketIo::kTimedOut : SocketIo::kFailed;
    const ssize_t n = ::recv(fd, buffer, capacity, 0);
    if (n > 0) {
      *received = static_cast<std::size_t>(n);
      return SocketIo::kDone;
    }
    if (n == 0) return SocketIo::kClosed;
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return SocketIo::kFailed;
  }
}

bool SocketIsIdle(SocketHandle socket) noexcept {
  pollfd p{static_cast<int>(socket), POLLIN | POLLPRI, 0};
  // Interrupted or failed, the look proves nothing, and a new connection is always safe.
  return ::poll(&p, 1, 0) == 0;
}

void SocketClose(SocketHandle socket) noexcept {
  if (socket == kNoSocket) return;
  ::close(static_cast<int>(socket));
  socket_fault::CountClosed();
}

}  // namespace pemu::platform
