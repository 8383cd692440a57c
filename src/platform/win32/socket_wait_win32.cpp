#include "platform/win32/socket_wait_win32.h"

#include "platform/clock.h"

namespace pemu::platform::socket_wait {

std::uint64_t Until(std::uint32_t timeoutMs) noexcept { return MonotonicMs() + timeoutMs; }

timeval AsTimeval(std::uint64_t ms) noexcept {
  timeval limit;
  limit.tv_sec = static_cast<long>(ms / 1000);
  limit.tv_usec = static_cast<long>((ms % 1000) * 1000);
  return limit;
}

int WaitFor(SOCKET s, bool forWrite, std::uint64_t until, bool connecting) noexcept {
  fd_set ready;
  fd_set failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  FD_SET(s, &ready);
  FD_SET(s, &failed);
  fd_set* exceptions = connecting ? &failed : nullptr;
  timeval limit = AsTimeval(WaitCutTo(until, UINT32_MAX));
  const int r = forWrite ? ::select(0, nullptr, &ready, exceptions, &limit)
                         : ::select(0, &ready, nullptr, exceptions, &limit);
  if (r == SOCKET_ERROR) return -1;
  if (r == 0) return 0;
  return FD_ISSET(s, &ready) ? 1 : -1;
}

}  // namespace pemu::platform::socket_wait
