// A thread's exception state for the C++ runtime linked into the DLL, made by the export for
// the length of one query, in the query's own stack frame.
//
// The runtime keeps, per thread, the exceptions caught and not yet finished and the count of
// those in flight. Its own copy of that state is an emulated per-thread variable: a block
// allocated on the heap at the thread's first exception, which ends the process when that
// allocation fails (the first exception on a thread is often the one saying memory ran out),
// and which stays behind for a thread that outlives the DLL. The DLL supplies the runtime's
// look-up of that state itself: it finds the state the export set up for the calling
// thread, and nothing is left once the call returns.
//
// The state also holds room for the query's exception objects (exception_memory.cpp): the
// DLL's exceptions are small (a std::bad_alloc, a container's misuse) and few at once, so a
// throw needs no heap at all. The DLL throws only inside a query, and every exception is
// caught and finished within it.
#pragma once

#include <cstddef>

#include "library/win32/exception_header.h"

namespace __cxxabiv1 {
// The runtime's per-thread exception state, as the C++ ABI lays it out.
struct __cxa_eh_globals {
  void* caughtExceptions;
  unsigned int uncaughtExceptions;
};
}  // namespace __cxxabiv1

namespace pemu {

// Makes the calling thread's exception state for its lifetime; restores what the thread
// had before (nothing, unless the export is entered again from inside a query).
class CThreadExceptionState {
 public:
  CThreadExceptionState() noexcept;
  ~CThreadExceptionState();
  CThreadExceptionState(const CThreadExceptionState&) = delete;
  CThreadExceptionState& operator=(const CThreadExceptionState&) = delete;

  // False when the state could not be made (no TLS index, or no memory for the system's
  // per-thread slots): the query must not start, and ends with E_OUTOFMEMORY.
  bool Ready() const noexcept { return m_ready; }

  // The calling thread's state, or null outside a query.
  static CThreadExceptionState* OfThisThread() noexcept;

  __cxxabiv1::__cxa_eh_globals* Globals() noexcept { return &m_globals; }
  // A block of `size` bytes of the room, or null when none is free or large enough.
  void* TakeRoom(std::size_t size) noexcept;
  // True when `block` is of the room; it is free again.
  bool GiveBackRoom(void* block) noexcept;

 private:
  // Four exceptions alive at once is more than a query's code ever has (one caught while
  // another is thrown); the one that does not fit goes to the heap.
  static constexpr int kRoomBlocks = 4;
  static constexpr std::size_t kRoomBlockSize = sizeof(RefcountedExceptionHeader) + 64;

  __cxxabiv1::__cxa_eh_globals m_globals{};
  alignas(RefcountedExceptionHeader) unsigned char m_room[kRoomBlocks][kRoomBlockSize];
  bool m_roomTaken[kRoomBlocks] = {};
  void* m_previous = nullptr;
  bool m_ready = false;
};

// Gives back the TLS index behind the states. Called once, as the DLL is freed, when no
// query runs on any thread any more.
void ReleaseThreadExceptionStates() noexcept;

}  // namespace pemu
