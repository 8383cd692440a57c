// The memory of the exceptions the DLL throws, in place of the runtime's. The runtime's own
// takes it from the heap and, when the heap has none, from a reserve it allocates while the
// DLL is loaded, going without one when that fails (a throw then ends the process); the
// reserve also stays in the host's heap as long as the DLL is loaded. The DLL's exceptions
// all live within one query, so they are made in the room of the query's exception state
// (thread_exception_state.h); only one that does not fit there, or one thrown outside a
// query, goes to the heap.
#include <cxxabi.h>

#include <cstdlib>
#include <cstring>
#include <exception>

#include "library/win32/exception_header.h"
#include "library/win32/thread_exception_state.h"

extern "C" void* __cxxabiv1::__cxa_allocate_exception(std::size_t thrown) noexcept {
  const std::size_t size = sizeof(pemu::RefcountedExceptionHeader) + thrown;
  pemu::CThreadExceptionState* const state = pemu::CThreadExceptionState::OfThisThread();
  void* block = state != nullptr ? state->TakeRoom(size) : nullptr;
  if (block == nullptr) block = std::malloc(size);
  if (block == nullptr) std::terminate();
  std::memset(block, 0, sizeof(pemu::RefcountedExceptionHeader));
  return static_cast<char*>(block) + sizeof(pemu::RefcountedExceptionHeader);
}

extern "C" void __cxxabiv1::__cxa_free_exception(void* thrown) noexcept {
  void* const block = static_cast<char*>(thrown) - sizeof(pemu::RefcountedExceptionHeader);
  pemu::CThreadExceptionState* const state = pemu::CThreadExceptionState::OfThisThread();
  if (state == nullptr || !state->GiveBackRoom(block)) std::free(block);
}
