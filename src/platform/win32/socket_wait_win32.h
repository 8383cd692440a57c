// The waits of the socket backend: a time-out as the moment it ends, and a select on one
// socket that ends by then.
#pragma once

#include <winsock2.h>

#include <cstdint>

namespace pemu::platform::socket_wait {

// When a wait of `timeoutMs` begun now must end.
std::uint64_t Until(std::uint32_t timeoutMs) noexcept;

// `ms` as select's and the lookup's time-out.
timeval AsTimeval(std::uint64_t ms) noexcept;

// 1 ready, 0 timed out, -1 failed. A wait taken up again (readiness that came to nothing)
// gets only the time that remains. Only a connection under way is watched in the exception
// set, where select reports that it failed; on a connected socket that set means urgent
// data, which is no failure.
int WaitFor(SOCKET s, bool forWrite, std::uint64_t until, bool connecting = false) noexcept;

}  // namespace pemu::platform::socket_wait
