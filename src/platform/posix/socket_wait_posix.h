// The waits of the socket backend: a time-out as the moment it ends, and a poll of one
// descriptor that ends by then whatever interrupts it.
#pragma once

#include <cstdint>

namespace pemu::platform::socket_wait {

// When a wait of `timeoutMs` begun now must end.
std::uint64_t Until(std::uint32_t timeoutMs) noexcept;

// 1 ready, 0 timed out, -1 failed. A signal that interrupts the wait does not lengthen it:
// the wait resumes with the time that remains. `revents`, when asked for, receives what
// poll saw.
int WaitFor(int fd, short events, std::uint64_t until, short* revents = nullptr) noexcept;

}  // namespace pemu::platform::socket_wait
