// The clock's test seam: a process-wide offset that tests move forward. Built into the test
// variant of the platform layer only.
#include <atomic>

#include "platform/seam_points.h"
#include "platform/test_seams.h"

#if !PEMU_TEST_SEAMS
#error "built into test builds only"
#endif

namespace pemu::platform::test_clock {
namespace {
std::atomic<std::uint64_t> gOffset{0};
}  // namespace

void Advance(std::uint64_t ms) noexcept { gOffset += ms; }
std::uint64_t Offset() noexcept { return gOffset.load(); }

}  // namespace pemu::platform::test_clock
