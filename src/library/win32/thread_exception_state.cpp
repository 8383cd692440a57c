#include "library/win32/thread_exception_state.h"

#include <windows.h>

#include <cxxabi.h>

namespace pemu {
namespace {

// The TLS index whose slot points at the calling thread's state; made at the first query
// (a failure is retried by the next), given back when the DLL is freed.
INIT_ONCE gIndexOnce = INIT_ONCE_STATIC_INIT;
DWORD gIndex = TLS_OUT_OF_INDEXES;

BOOL CALLBACK MakeIndex(PINIT_ONCE, PVOID, PVOID*) {
  gIndex = TlsAlloc();
  return gIndex != TLS_OUT_OF_INDEXES;
}

// What the runtime is given on a thread outside a query. No exception of the DLL is ever in
// flight there, so it only ever reads as empty.
__cxxabiv1::__cxa_eh_globals gOutsideAQuery{};

}  // namespace

CThreadExceptionState::CThreadExceptionState() noexcept {
  if (!InitOnceExecuteOnce(&gIndexOnce, &MakeIndex, nullptr, nullptr)) return;
  m_previous = TlsGetValue(gIndex);
  // The system's slot for the index may need memory of its own on this thread.
  m_ready = TlsSetValue(gIndex, &m_globals) != FALSE;
}

CThreadExceptionState::~CThreadExceptionState() {
  if (m_ready) TlsSetValue(gIndex, m_previous);
}

void ReleaseThreadExceptionStates() noexcept {
  if (gIndex != TLS_OUT_OF_INDEXES) TlsFree(gIndex);
  gIndex = TLS_OUT_OF_INDEXES;
}

}  // namespace pemu

// The runtime's look-up of the calling thread's exception state, in place of its own.
extern "C" __cxxabiv1::__cxa_eh_globals* __cxxabiv1::__cxa_get_globals_fast() noexcept {
  const DWORD lastError = GetLastError();
  void* const state = pemu::gIndex == TLS_OUT_OF_INDEXES ? nullptr : TlsGetValue(pemu::gIndex);
  // TlsGetValue clears the thread's last error; the code a throw interrupts may still read it.
  SetLastError(lastError);
  return state != nullptr ? static_cast<__cxxabiv1::__cxa_eh_globals*>(state)
                          : &pemu::gOutsideAQuery;
}

extern "C" __cxxabiv1::__cxa_eh_globals* __cxxabiv1::__cxa_get_globals() noexcept {
  return __cxa_get_globals_fast();
}
