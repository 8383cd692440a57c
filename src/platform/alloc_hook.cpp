#include "platform/alloc_hook.h"

#include <cstdlib>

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
}  // namespace

bool AllocationPermitted() noexcept {
  HookState& s = tHook;
  if (s.failAt < 0) return true;
  const long index = s.requests++;
  if (index == s.failAt || (s.sticky && index > s.failAt)) {
    s.triggered = true;
    return false;
  }
  return true;
}
#endif

void* HookedMalloc(std::size_t size) noexcept {
  if (!AllocationPermitted()) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

void* HookedRealloc(void* block, std::size_t size) noexcept {
  if (!AllocationPermitted()) return nullptr;
  return std::realloc(block, size == 0 ? 1 : size);
}

void HookedFree(void* block) noexcept { std::free(block); }

#if PEMU_TEST_SEAMS
namespace alloc_hook {
void FailAt(long n, bool sticky) noexcept {
  tHook = HookState{};
  tHook.failAt = n;
  tHook.sticky = sticky;
}
long Requests() noexcept { return tHook.requests; }
bool Triggered() noexcept { return tHook.triggered; }
}  // namespace alloc_hook
#endif

}  // namespace pemu
