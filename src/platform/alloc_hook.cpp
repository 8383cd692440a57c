/*
 * Requests for memory pass one gate before they reach the C heap, and the size the heap really
 * gave is added to a per-thread tally. The gate reads the thread's switch, which FailAt arms and
 * Requests and Triggered report on; ResetPeak and PeakBytes bracket the work to be measured.
 * Without the test seams the tally compiles to nothing.
 */
#include "platform/alloc_hook.h"

#include <cstdlib>

#include "platform/block_size.h"
#include "platform/seam_points.h"
#if PEMU_TEST_SEAMS
#include "platform/test_seams.h"
#endif

namespace pemu {
#if PEMU_TEST_SEAMS
namespace {
struct HookState {
  long failAt = -1;
  long requests = 0;
  bool sticky = false;
  bool triggered = false;
};
thread_local HookState tHook;

// Bytes the hooked allocations of this thread hold, and the most they held since the mark
// was last reset.
struct HeldBytes {
  long long now = 0;
  long long peak = 0;
  long long base = 0;  // what was held when the mark was reset
};
thread_local HeldBytes tHeld;

void NoteHeld(long long change) noexcept {
  HeldBytes& h = tHeld;
  h.now += change;
  if (h.now > h.peak) h.peak = h.now;
}
long long HeldSize(void* block) noexcept { return static_cast<long long>(AllocatedBlockSize(block)); }
}  // namespace

bool AllocationPermitted() noexcept {
  HookState& s = tHook;
  if (s.failAt < 0) return true;
  const long index = s.requests++;
  // Indexes count from 0: after FailAt(2, false) the third request is refused and the fourth
  // passes; with sticky the fourth is refused too.
  if (index == s.failAt || (s.sticky && index > s.failAt)) {
    s.triggered = true;
    return false;
  }
  return true;
}
#else
namespace {
// The shipped build keeps no count.
constexpr void NoteHeld(long long) noexcept {}
constexpr long long HeldSize(void*) noexcept { return 0; }
}  // namespace
#endif

void* HookedMalloc(std::size_t size) noexcept {
  if (!AllocationPermitted()) return nullptr;
  void* block = std::malloc(size == 0 ? 1 : size);
  NoteHeld(HeldSize(block));
  return block;
}

void* HookedRealloc(void* block, std::size_t size) noexcept {
  if (!AllocationPermitted()) return nullptr;
  // Measured first, because realloc may release the old block. When it fails, the old block still
  // stands and the tally stays as it was.
  const long long before = HeldSize(block);
  void* moved = std::realloc(block, size == 0 ? 1 : size);
  if (moved != nullptr) NoteHeld(HeldSize(moved) - before);
  return moved;
}

void HookedFree(void* block) noexcept {
  NoteHeld(-HeldSize(block));
  std::free(block);
}

#if PEMU_TEST_SEAMS
namespace alloc_hook {
void FailAt(long n, bool sticky) noexcept {
  tHook = HookState{};
  tHook.failAt = n;
  tHook.sticky = sticky;
}
long Requests() noexcept { return tHook.requests; }
bool Triggered() noexcept { return tHook.triggered; }
void ResetPeak() noexcept { tHeld.peak = tHeld.base = tHeld.now; }
long long PeakBytes() noexcept { return tHeld.peak - tHeld.base; }
}  // namespace alloc_hook
#endif

}  // namespace pemu
