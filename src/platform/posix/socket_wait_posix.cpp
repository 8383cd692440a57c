#include "platform/posix/socket_wait_posix.h"

#include <poll.h>

#include <cerrno>
#include <climits>

#include "platform/clock.h"

namespace pemu::platform::socket_wait {

std::uint64_t Until(std::uint32_t timeoutMs) noexcept { return MonotonicMs() + timeoutMs; }

int WaitFor(int fd, short events, std::uint64_t until, short* revents) noexcept {
  pollfd p{fd, events, 0};
  for (;;) {
    const int r = ::poll(&p, 1, static_cast<int>(WaitCutTo(until, INT_MAX)));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (revents != nullptr) *revents = p.revents;
    return r == 0 ? 0 : 1;
  }
}

}  // namespace pemu::platform::socket_wait
