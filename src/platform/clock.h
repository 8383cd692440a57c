// A clock that only moves forward, for deadlines. On Windows it is the system's tick count:
// the C++ library's steady clock would bring a threads runtime into the DLL, and that
// runtime leaves handles behind at every unload.
#pragma once

#include <cstdint>

namespace pemu::platform {

// Milliseconds since an arbitrary start; never goes back.
std::uint64_t MonotonicMs() noexcept;

}  // namespace pemu::platform
