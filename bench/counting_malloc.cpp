// The harness's own malloc family: it forwards to libc's and, while a count is open on the
// calling thread, counts every block asked for. The executable's definitions take the place
// of libc's for every library in the process, so the library's hooked allocations, operator
// new and expat's blocks are all counted the same way.
#include "counting_malloc.h"

#include <cstddef>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void __libc_free(void* block);
}

namespace {
thread_local bool tCounting = false;
thread_local long tBlocks = 0;
}  // namespace

extern "C" {
void* malloc(std::size_t size) {
  if (tCounting) ++tBlocks;
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
  if (tCounting) ++tBlocks;
  return __libc_calloc(count, size);
}
void* realloc(void* block, std::size_t size) {
  // Growing a block in place is still a request of the allocator.
  if (tCounting) ++tBlocks;
  return __libc_realloc(block, size);
}
void free(void* block) { __libc_free(block); }
}

namespace pemu::bench {

void StartCountingAllocations() noexcept {
  tBlocks = 0;
  tCounting = true;
}

long StopCountingAllocations() noexcept {
  tCounting = false;
  return tBlocks;
}

}  // namespace pemu::bench
