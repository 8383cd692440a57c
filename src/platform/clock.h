// A clock that only moves forward, for deadlines. On Windows it is the system's tick count:
// the C++ library's steady clock would bring a threads runtime into the DLL, and that
// runtime leaves handles behind at every unload.
#pragma once

#include <cstdint>

namespace pemu::platform {

// Milliseconds since an arbitrary start; never goes back.
std::uint64_t MonotonicMs() noexcept;

// A wait of `ms` that must be over by `until` (a MonotonicMs time): `ms`, or the time left
// before `until` when that is less; 0 once `until` has passed.
inline std::uint32_t WaitCutTo(std::uint64_t until, std::uint32_t ms) noexcept {
  const std::uint64_t now = MonotonicMs();
  if (now >= until) return 0;
  const std::uint64_t left = until - now;
  return left < ms ? static_cast<std::uint32_t>(left) : ms;
}

}  // namespace pemu::platform
