// Winsock 2 with non-blocking sockets and select(): every wait is bounded.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdio>

#include "platform/clock.h"
#include "platform/socket.h"
#include "platform/socket_route.h"

namespace pemu::platform {
namespace {

std::uint64_t Until(std::uint32_t timeoutMs) { return MonotonicMs() + timeoutMs; }

// 1 ready, 0 timed out, -1 failed. A wait taken up again (readiness that came to nothing)
// gets only the time that remains. Only a connection under way is watched in the exception
// set, where select reports that it failed; on a connected socket that set means urgent
// data, which is no failure.
int WaitFor(SOCKET s, bool forWrite, std::uint64_t until, bool connecting = false) {
  fd_set ready;
  fd_set failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  FD_SET(s, &ready);
  FD_SET(s, &failed);
  fd_set* exceptions = connecting ? &failed : nullptr;
  const std::uint64_t now = MonotonicMs();
  const std::uint64_t ms = now >= until ? 0 : until - now;
  timeval limit;
  limit.tv_sec = static_cast<long>(ms / 1000);
  limit.tv_usec = static_cast<long>((ms % 1000) * 1000);
  const int r = forWrite ? ::select(0, nullptr, &ready, exceptions, &limit)
                         : ::select(0, &ready, nullptr, exceptions, &limit);
  if (r == SOCKET_ERROR) return -1;
  if (r == 0) return 0;
  return FD_ISSET(s, &ready) ? 1 : -1;
}

int Chunk(std::size_t length) {
  return length > 0x40000000u ? 0x40000000 : static_cast<int>(length);
}

}  // namespace

bool SocketLayerStart() noexcept {
  WSADATA data;
  if (::WSAStartup(MAKEWORD(2, 0), &data) != 0) return false;
  socket_fault::CountLayerStarted();
  return true;
}

void SocketLayerStop() noexcept {
  ::WSACleanup();
  socket_fault::CountLayerStopped();
}

SocketHandle SocketConnect(const char* host, std::uint16_t port,
                           std::uint32_t timeoutMs) noexcept {
  if (!socket_fault::OperationPermitted()) return kNoSocket;
  socket_route::Apply(&host, &port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  char service[8];
  std::snprintf(service, sizeof service, "%u", static_cast<unsigned>(port));
  addrinfo* found = nullptr;
  if (::getaddrinfo(host, service, &hints, &found) != 0 || found == nullptr) return kNoSocket;
  const addrinfo* first = found;
  SOCKET s = ::socket(first->ai_family, first->ai_socktype, first->ai_protocol);
  bool ok = s != INVALID_SOCKET;
  u_long nonBlocking = 1;
  if (ok) ok = ::ioctlsocket(s, FIONBIO, &nonBlocking) == 0;
  if (ok && ::connect(s, first->ai_addr, static_cast<int>(first->ai_addrlen)) != 0) {
    ok = ::WSAGetLastError() == WSAEWOULDBLOCK && WaitFor(s, true, Until(timeoutMs), true) == 1;
  }
  ::freeaddrinfo(found);
  if (ok) {
    socket_fault::CountOpened();
    return static_cast<SocketHandle>(s);
  }
  if (s != INVALID_SOCKET) ::closesocket(s);
  return kNoSocket;
}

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
