// The network's test seams: per-thread fault switch and process-wide counts. Built into
// the test variant of the platform layer only.
#include <atomic>

#include "platform/seam_points.h"
#include "platform/test_seams.h"

#if !PEMU_TEST_SEAMS
#error "built into test builds only"
#endif

namespace pemu::platform {
namespace {
struct FaultState {
  long failAt = -1;
  long operations = 0;
  bool triggered = false;
};
thread_local FaultState tFault;
std::atomic<long> gLiveSockets{0};
std::atomic<long> gLayerStarts{0};
}  // namespace

long LiveSocketCount() noexcept { return gLiveSockets.load(); }
long LiveSocketLayerStarts() noexcept { return gLayerStarts.load(); }

namespace socket_fault {
void FailAt(long n) noexcept {
  tFault = FaultState{};
  tFault.failAt = n;
}
long Operations() noexcept { return tFault.operations; }
bool Triggered() noexcept { return tFault.triggered; }
bool OperationPermitted() noexcept {
  FaultState& s = tFault;
  if (s.failAt < 0) return true;
  if (s.operations++ != s.failAt) return true;
  s.triggered = true;
  return false;
}
void CountOpened() noexcept { ++gLiveSockets; }
void CountClosed() noexcept { --gLiveSockets; }
void CountLayerStarted() noexcept { ++gLayerStarts; }
void CountLayerStopped() noexcept { --gLayerStarts; }
}  // namespace socket_fault

}  // namespace pemu::platform
