// A thread's exception state for the C++ runtime linked into the DLL, made by the export for
// the length of one query, in the query's own stack frame.
//
// The runtime keeps, per thread, the exceptions caught and not yet finished and the count of
// those in flight. Its own copy of that state is an emulated per-thread variable: a block
// allocated on the heap at the thread's first exception, which ends the process when that
// allocation fails (the first exception on a thread is often the one saying memory ran out),
// and which stays behind for a thread that outlives the DLL. The DLL supplies the runtime's
// look-up of that state itself: it finds the block the export set up for the calling
// thread, so an exception needs no memory beyond its own object (which the runtime takes
// from its reserve when the heap has none), and nothing is left once the call returns. The
// DLL throws only inside a query, and every exception is caught within it.
#pragma once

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

 private:
  __cxxabiv1::__cxa_eh_globals m_globals{};
  void* m_previous = nullptr;
  bool m_ready = false;
};

// Gives back the TLS index behind the states. Called once, as the DLL is freed, when no
// query runs on any thread any more.
void ReleaseThreadExceptionStates() noexcept;

}  // namespace pemu
