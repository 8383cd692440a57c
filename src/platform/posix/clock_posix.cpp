/*
 * Joins whole seconds and truncated nanoseconds into milliseconds (2 s and 1999999 ns give 2001),
 * then adds the test clock's offset.
 */
#include "platform/clock.h"
#include "platform/seam_points.h"

#include <time.h>

namespace pemu::platform {

std::uint64_t MonotonicMs() noexcept {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000u +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000000u + test_clock::Offset();
}

}  // namespace pemu::platform
