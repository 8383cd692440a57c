/*
 * Gives the milliseconds since system start, moved by the test clock's offset.
 */
#include "platform/clock.h"
#include "platform/seam_points.h"

#include <windows.h>

namespace pemu::platform {

std::uint64_t MonotonicMs() noexcept { return ::GetTickCount64() + test_clock::Offset(); }

}  // namespace pemu::platform
