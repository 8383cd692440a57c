// A clock that only moves forward, for deadlines. On Windows it is the system's tick count:
// the C++ library's steady clock would bring a threads runtime into the DLL, and that
// runtime leaves handles behind at every unload.
#pragma once

#include <cstdint>

namespace pemu::platform {

// Milliseconds since an arbitrary start; never goes back.
std::uint64_t MonotonicMs() noexcept;

#if PEMU_TEST_SEAMS
// Test builds only: moves the clock forward for the whole process, so that a test reaches a
// deadline without waiting for it. Waits already under way keep their own length.
namespace test_clock {
void Advance(std::uint64_t ms) noexcept;
std::uint64_t Offset() noexcept;
}  // namespace test_clock
#else
namespace test_clock {
inline std::uint64_t Offset() noexcept { return 0; }
}  // namespace test_clock
#endif

}  // namespace pemu::platform
