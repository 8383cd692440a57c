// BSD sockets with non-blocking descriptors and poll(): every wait is bounded.
#include "platform/seam_points.h"
#include "platform/socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <resolv.h>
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

// The calling thread's DNS resolver held, for one lookup, to the time it may take. Left
// to itself it waits far longer than its settings suggest:
// - a question pair answered for one address family only (A answered, AAAA never) is sent
//   again, one question at a time, and then again on a new socket, each time with a fresh
//   wait: three waits per try. Asking one question at a time on a new socket from the
//   start leaves one wait per try, within which both answers must come;
// - an answer too long for UDP, and every question under "options use-vc", goes over TCP,
//   where its reads wait without a limit. The truncated answer is taken as it came
//   instead (the update service's name needs few addresses), and UDP is always used;
// - its wait counts in whole seconds, per server and per name of the search list, and
//   each try (an "attempt") repeats them all. When that adds up to more than `ms`, each
//   server and name waits its own time or its share of `ms`, whichever is less (at least a
//   second), for as many tries as then fit: the lookup takes at most the larger of `ms`
//   and one second for each, and a wait that ends with one family answered leaves the rest
//   of the time to connect.
// The thread's settings come back afterwards. Name services other than the hosts file and
// DNS (nsswitch.conf modules) are outside these settings and take their own time.
class CResolverTimeScope {
 public:
  explicit CResolverTimeScope(std::uint32_t ms) noexcept {
    if ((_res.options & RES_INIT) == 0 && ::res_init() != 0) return;
    options_ = _res.options;
    retrans_ = _res.retrans;
    retry_ = _res.retry;
    active_ = true;
    _res.options = (_res.options | RES_SNGLKUP | RES_SNGLKUPREOP | RES_IGNTC) & ~RES_USEVC;
    const int servers = _res.nscount > 0 ? _res.nscount : 1;
    int names = 1;
    for (int i = 0; i < MAXDNSRCH && _res.dnsrch[i] != nullptr; ++i) ++names;
    const std::uint64_t tries = static_cast<std::uint64_t>(servers) * names;
    const std::uint64_t usual = static_cast<std::uint64_t>(_res.retrans > 0 ? _res.retrans : 1) *
                                (_res.retry > 0 ? _res.retry : 1) * tries * 1000u;
    if (usual <= ms) return;  // the resolver's own bound is the tighter one
    const std::uint64_t own = static_cast<std::uint64_t>(_res.retrans > 0 ? _res.retrans : 1);
    const std::uint64_t share = ms / 1000u / tries;
    const std::uint64_t wait = share < 1 ? 1 : share < own ? share : own;
    const std::uint64_t fit = ms / (wait * tries * 1000u);
    _res.retrans = static_cast<int>(wait);
    _res.retry = fit < 1 ? 1 : static_cast<int>(fit);  // fewer than its own, as usual > ms
  }
  ~CResolverTimeScope() {
    if (!active_) return;
    _res.options = options_;
    _res.retrans = retrans_;
    _res.retry = retry_;
  }
  CResolverTimeScope(const CResolverTimeScope&) = delete;
  CResolverTimeScope& operator=(const CResolverTimeScope&) = delete;

 private:
  bool active_ = false;
  unsigned long options_ = 0;
  int retrans_ = 0;
  int retry_ = 0;
};

}  // namespace

bool SocketLayerStart() noexcept {
  socket_fault::CountLayerStarted();
  return true;
}
void SocketLayerStop() noexcept { socket_fault::CountLayerStopped(); }

SocketHandle SocketConnect(const char* host, std::uint16_t port, std::uint32_t attemptMs,
                           std::uint32_t totalMs) noexcept {
  if (!socket_fault::OperationPermitted()) return kNoSocket;
  socket_route::Apply(&host, &port);
  const std::uint64_t until = Until(totalMs);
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
  addrinfo* found = nullptr;
  if (numeric.ai_addr == nullptr) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    char service[8];
    FormatDecimal(port, 0, service, sizeof service);
    int looked = 0;
    {
      CResolverTimeScope bounded(totalMs);
      looked = ::getaddrinfo(host, service, &hints, &found);
    }
    if (looked != 0 || found == nullptr) return kNoSocket;
  }
  // Every address in the resolver's order until one connects: a name with a broken IPv6
  // path still reaches its IPv4 address. Each attempt waits at most its own time-out and
  // never past the total.
  int fd = -1;
  for (const addrinfo* a = found != nullptr ? found : &numeric; a != nullptr; a = a->ai_next) {
    const std::uint64_t now = MonotonicMs();
    if (now >= until) break;
    const std::uint64_t attemptUntil = until - now < attemptMs ? until : now + attemptMs;
    fd = ConnectTo(*a, attemptUntil);
    if (fd >= 0) break;
  }
  if (found != nullptr) ::freeaddrinfo(found);
  if (fd < 0) return kNoSocket;
  socket_fault::CountOpened();
  return static_cast<SocketHandle>(fd);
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
