// The connection: each address of the host in turn, each attempt over by its own time-out
// and all of them, the lookup included, by the total.
#include "platform/seam_points.h"
#include "platform/socket.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/clock.h"
#include "platform/posix/socket_lookup_posix.h"
#include "platform/posix/socket_wait_posix.h"

namespace pemu::platform {
namespace {

using socket_wait::Until;
using socket_wait::WaitFor;

// One connection attempt to `address`, over by `until`; the descriptor, or -1.
int ConnectTo(const addrinfo& address, std::uint64_t until) {
  // Non-blocking from the start, so every wait below is a bounded poll.
  const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                          address.ai_protocol);
  if (fd < 0) return -1;
  bool ok = ::connect(fd, address.ai_addr, address.ai_addrlen) == 0;
  if (!ok && errno == EINPROGRESS) {
    short revents = 0;
    ok = WaitFor(fd, POLLOUT, until, &revents) == 1;
    // A connecting socket turns writable only once connected, and a failed one reports an
    // error or a hang-up as well: only then is the reason asked for.
    if (ok && revents != POLLOUT) {
      int error = 0;
      socklen_t size = sizeof error;
      ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
  }
  if (ok) return fd;
  ::close(fd);
  return -1;
}

}  // namespace

SocketHandle SocketConnect(const char* host, std::uint16_t port, std::uint32_t attemptMs,
                           std::uint32_t totalMs) noexcept {
  if (!socket_fault::OperationPermitted()) return kNoSocket;
  socket_route::Apply(&host, &port);
  const std::uint64_t until = Until(totalMs);
  CHostAddresses addresses;
  if (!addresses.LookUp(host, port, totalMs)) return kNoSocket;
  // Every address in the resolver's order until one connects: a name with a broken IPv6
  // path still reaches its IPv4 address. Each attempt waits at most its own time-out and
  // never past the total.
  int fd = -1;
  for (const addrinfo* a = addresses.First(); a != nullptr; a = a->ai_next) {
    const std::uint64_t now = MonotonicMs();
    if (now >= until) break;
    const std::uint64_t attemptUntil = until - now < attemptMs ? until : now + attemptMs;
    fd = ConnectTo(*a, attemptUntil);
    if (fd >= 0) break;
  }
  if (fd < 0) return kNoSocket;
  socket_fault::CountOpened();
  return static_cast<SocketHandle>(fd);
}

}  // namespace pemu::platform
