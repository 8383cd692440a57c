// A connection's sends and receives, each waiting at most its time-out, and its end.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/seam_points.h"
#include "platform/socket.h"
#include "platform/win32/socket_wait_win32.h"

namespace pemu::platform {
namespace {

using socket_wait::Until;
using socket_wait::WaitFor;

int Chunk(std::size_t length) {
  return length > 0x40000000u ? 0x40000000 : static_cast<int>(length);
}

}  // namespace

void SocketSendAtOnce(SocketHandle socket) noexcept {
  const BOOL one = TRUE;
  ::setsockopt(static_cast<SOCKET>(socket), IPPROTO_TCP, TCP_NODELAY,
               reinterpret_cast<const char*>(&one), sizeof one);
}

SocketIo SocketSendSome(SocketHandle socket, const void* data, std::size_t length,
                        std::size_t* sent, std::uint32_t timeoutMs) noexcept {
  *sent = 0;
  if (!socket_fault::OperationPermitted()) return SocketIo::kFailed;
  const SOCKET s = static_cast<SOCKET>(socket);
  const std::uint64_t until = Until(timeoutMs);
  for (;;) {
    const int w = WaitFor(s, true, until);
    if (w <= 0) return w == 0 ? SocketIo::kTimedOut : SocketIo::kFailed;
    const int n = ::send(s, static_cast<const char*>(data), Chunk(length), 0);
    if (n != SOCKET_ERROR) {
      *sent = static_cast<std::size_t>(n);
      return SocketIo::kDone;
    }
    if (::WSAGetLastError() != WSAEWOULDBLOCK) return SocketIo::kFailed;
  }
}

SocketIo SocketReceiveSome(SocketHandle socket, void* buffer, std::size_t capacity,
                           std::size_t* received, std::uint32_t timeoutMs) noexcept {
  *received = 0;
  if (!socket_fault::OperationPermitted()) return SocketIo::kFailed;
  const SOCKET s = static_cast<SOCKET>(socket);
  const std::uint64_t until = Until(timeoutMs);
  for (;;) {
    const int w = WaitFor(s, false, until);
    if (w <= 0) return w == 0 ? SocketIo::kTimedOut : SocketIo::kFailed;
    const int n = ::recv(s, static_cast<char*>(buffer), Chunk(capacity), 0);
    if (n > 0) {
      *received = static_cast<std::size_t>(n);
      return SocketIo::kDone;
    }
    if (n == 0) return SocketIo::kClosed;
    if (::WSAGetLastError() != WSAEWOULDBLOCK) return SocketIo::kFailed;
  }
}

bool SocketIsIdle(SocketHandle socket) noexcept {
  const SOCKET s = static_cast<SOCKET>(socket);
  fd_set arrived;
  fd_set urgent;
  FD_ZERO(&arrived);
  FD_ZERO(&urgent);
  FD_SET(s, &arrived);
  FD_SET(s, &urgent);
  timeval now{0, 0};
  // Readable covers bytes, the end of the stream and a reset; a failed look proves nothing,
  // and a new connection is always safe.
  return ::select(0, &arrived, nullptr, &urgent, &now) == 0;
}

void SocketClose(SocketHandle socket) noexcept {
  if (socket == kNoSocket) return;
  ::closesocket(static_cast<SOCKET>(socket));
  socket_fault::CountClosed();
}

}  // namespace pemu::platform
