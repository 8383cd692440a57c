// Allocation for every path that can report E_OUTOFMEMORY (BSTRs, growable buffers, parse
// state). In a test build each request first asks AllocationPermitted(), and a test can
// make the Nth request on its thread fail, and so walk every out-of-memory path of an
// operation in turn; the shipped build has no such switch and always allocates.
#pragma once

#include <cstddef>

namespace pemu {

#if PEMU_TEST_SEAMS
// False when the calling thread's test hook says this allocation must fail.
bool AllocationPermitted() noexcept;
#else
// Only the platform layer, which is built once with and once without the test seams, asks
// this directly; the other areas allocate through the functions below.
inline bool AllocationPermitted() noexcept { return true; }
#endif

// Allocation helpers that honour the hook; they return nullptr on failure, never throw.
void* HookedMalloc(std::size_t size) noexcept;
void* HookedRealloc(void* block, std::size_t size) noexcept;
void HookedFree(void* block) noexcept;

#if PEMU_TEST_SEAMS
namespace alloc_hook {
// Fail the allocation request with index n (0-based) counted from now on this thread,
// and every later one too when `sticky` is set. Pass a negative n to switch the hook off.
void FailAt(long n, bool sticky = false) noexcept;
// Requests counted on this thread since the last FailAt.
long Requests() noexcept;
// True when the hook has refused at least one request since the last FailAt.
bool Triggered() noexcept;

// The high-water mark of the memory this thread's hooked allocations hold: ResetPeak sets
// it to what they hold now, and PeakBytes tells how far above that level they have been
// since (usable block sizes, as the heap reports them).
void ResetPeak() noexcept;
long long PeakBytes() noexcept;

// Switches the hook off when it leaves scope, so a failing assertion cannot leave it armed.
class ScopedFailAt {
 public:
  explicit ScopedFailAt(long n, bool sticky = false) noexcept { FailAt(n, sticky); }
  ~ScopedFailAt() { FailAt(-1); }
  ScopedFailAt(const ScopedFailAt&) = delete;
  ScopedFailAt& operator=(const ScopedFailAt&) = delete;
};
}  // namespace alloc_hook
#endif

}  // namespace pemu
