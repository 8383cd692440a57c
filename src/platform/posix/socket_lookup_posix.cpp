#include "platform/posix/socket_lookup_posix.h"

#include <arpa/inet.h>
#include <resolv.h>
#include <sys/socket.h>

#include "platform/decimal_text.h"

namespace pemu::platform {
namespace {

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

CHostAddresses::~CHostAddresses() {
  if (found_ != nullptr) ::freeaddrinfo(found_);
}

const addrinfo* CHostAddresses::First() const noexcept {
  if (found_ != nullptr) return found_;
  return numeric_.ai_addr != nullptr ? &numeric_ : nullptr;
}

bool CHostAddresses::LookUp(const char* host, std::uint16_t port, std::uint32_t ms) noexcept {
  // A numeric address (the usual proxy server setting) is the resolver's only answer for
  // it anyway; taken apart here, it costs the resolver's allocations nothing.
  numeric_.ai_socktype = SOCK_STREAM;
  numeric_.ai_protocol = IPPROTO_TCP;
  if (::inet_pton(AF_INET, host, &v4_.sin_addr) == 1) {
    v4_.sin_family = AF_INET;
    v4_.sin_port = htons(port);
    numeric_.ai_family = AF_INET;
    numeric_.ai_addr = reinterpret_cast<sockaddr*>(&v4_);
    numeric_.ai_addrlen = sizeof v4_;
    return true;
  }
  if (::inet_pton(AF_INET6, host, &v6_.sin6_addr) == 1) {
    v6_.sin6_family = AF_INET6;
    v6_.sin6_port = htons(port);
    numeric_.ai_family = AF_INET6;
    numeric_.ai_addr = reinterpret_cast<sockaddr*>(&v6_);
    numeric_.ai_addrlen = sizeof v6_;
    return true;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  char service[8];
  FormatDecimal(port, 0, service, sizeof service);
  int looked = 0;
  {
    CResolverTimeScope bounded(ms);
    looked = ::getaddrinfo(host, service, &hints, &found_);
  }
  return looked == 0 && found_ != nullptr;
}

}  // namespace pemu::platform
