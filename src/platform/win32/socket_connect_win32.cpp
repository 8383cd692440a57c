// The connection: each address of the host in turn, each attempt over by its own time-out
// and all of them, the lookup included, by the total.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/clock.h"
#include "platform/seam_points.h"
#include "platform/socket.h"
#include "platform/win32/socket_layer_win32.h"
#include "platform/win32/socket_lookup_win32.h"
#include "platform/win32/socket_wait_win32.h"

namespace pemu::platform {
namespace {

using socket_wait::Until;
using socket_wait::WaitFor;

// A socket no child process inherits: a host that starts one (an installer) while a query
// waits must not hand it the connection. Systems that refuse the flag (before Windows 7
// SP1) get the socket made as before and its inheritance switched off.
SOCKET NonInheritableSocket(const ADDRINFOEXW& address) {
  SOCKET s = ::WSASocketW(address.ai_family, address.ai_socktype, address.ai_protocol, nullptr,
                          0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s != INVALID_SOCKET || ::WSAGetLastError() != WSAEINVAL) return s;
  s = ::WSASocketW(address.ai_family, address.ai_socktype, address.ai_protocol, nullptr, 0,
                   WSA_FLAG_OVERLAPPED);
  if (s != INVALID_SOCKET &&
      !::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0)) {
    ::closesocket(s);
    return INVALID_SOCKET;
  }
  return s;
}

// One connection attempt to `address`, over by `until`; the socket, or INVALID_SOCKET.
SOCKET ConnectTo(const ADDRINFOEXW& address, std::uint64_t until) {
  const SOCKET s = NonInheritableSocket(address);
  if (s == INVALID_SOCKET) return INVALID_SOCKET;
  u_long nonBlocking = 1;
  bool ok = ::ioctlsocket(s, FIONBIO, &nonBlocking) == 0;
  if (ok && ::connect(s, address.ai_addr, static_cast<int>(address.ai_addrlen)) != 0) {
    ok = ::WSAGetLastError() == WSAEWOULDBLOCK && WaitFor(s, true, until, true) == 1;
  }
  if (ok) return s;
  ::closesocket(s);
  return INVALID_SOCKET;
}

}  // namespace

SocketHandle SocketConnect(const char* host, std::uint16_t port, std::uint32_t attemptMs,
                           std::uint32_t totalMs) noexcept {
  if (!socket_fault::OperationPermitted() || !SocketLayerOurs()) return kNoSocket;
  socket_route::Apply(&host, &port);
  const std::uint64_t until = Until(totalMs);
  CHostAddresses addresses;
  if (!addresses.LookUp(host, port, totalMs)) return kNoSocket;
  // Every address in the lookup's order until one connects: a name with a broken IPv6
  // path still reaches its IPv4 address. Each attempt waits at most its own time-out and
  // never past the total.
  SOCKET s = INVALID_SOCKET;
  for (const ADDRINFOEXW* a = addresses.First(); a != nullptr; a = CHostAddresses::Next(*a)) {
    const std::uint64_t now = MonotonicMs();
    if (now >= until) break;
    s = ConnectTo(*a, until - now < attemptMs ? until : now + attemptMs);
    if (s != INVALID_SOCKET) break;
  }
  if (s == INVALID_SOCKET) return kNoSocket;
  socket_fault::CountOpened();
  return static_cast<SocketHandle>(s);
}

}  // namespace pemu::platform
