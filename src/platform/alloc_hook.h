// Allocation for every path that can report E_OUTOFMEMORY (BSTRs, growable buffers, parse
// state). In the test build of the platform layer each request first asks the allocation
// fault switch (test_seams.h), so a test can make the Nth request on its thread fail and walk
// every out-of-memory path of an operation in turn; the shipped build always allocates.
#pragma once

#include <cstddef>

namespace pemu {

// Allocation helpers that honour the hook; they return nullptr on failure, never throw.
void* HookedMalloc(std::size_t size) noexcept;
void* HookedRealloc(void* block, std::size_t size) noexcept;
void HookedFree(void* block) noexcept;

}  // namespace pemu
