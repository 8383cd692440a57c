// A connection's sends and receives, each waiting at most its time-out, and its end.
#include "platform/seam_points.h"
#include "platform/socket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/socket_wait_posix.h"

namespace pemu::platform {

using socket_wait::Until;
using socket_wait::WaitFor;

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
