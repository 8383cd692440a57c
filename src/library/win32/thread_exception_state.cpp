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
  m_ready = TlsSetValue(gIndex, this) != FALSE;
}

CThreadExceptionState::~CThreadExceptionState() {
  if (m_ready) TlsSetValue(gIndex, m_previous);
}

CThreadExceptionState* CThreadExceptionState::OfThisThread() noexcept {
  if (gIndex == TLS_OUT_OF_INDEXES) return nullptr;
  const DWORD lastError = GetLastError();
  void* const state = TlsGetValue(gIndex);
  // TlsGetValue clears the thread's last error; the code a throw interrupts may still read it.
  SetLastError(lastError);
  return static_cast<CThreadExceptionState*>(state);
}

void* CThreadExceptionState::TakeRoom(std::size_t size) noexcept {
  if (size > kRoomBlockSize) return nullptr;
  for (int i = 0; i < kRoomBlocks; ++i) {
    if (!m_roomTaken[i]) {
      m_roomTaken[i] = true;
      return m_room[i];
    }
  }
  return nullptr;
}

bool CThreadExceptionState::GiveBackRoom(void* block) noexcept {
  for (int i = 0; i < kRoomBlocks; ++i) {
    if (block == m_room[i]) {
      m_roomTaken[i] = false;
      return true;
    }
  }
  return false;
}

void ReleaseThreadExceptionStates() noexcept {
  if (gIndex != TLS_OUT_OF_INDEXES) TlsFree(gIndex);
  gIndex = TLS_OUT_OF_INDEXES;
}

}  // namespace pemu

// The runtime's look-up of the calling thread's exception state, in place of its own.
extern "C" __cxxabiv1::__cxa_eh_globals* __cxxabiv1::__cxa_get_globals_fast() noexcept {
  pemu::CThreadExceptionState* const state = pemu::CThreadExceptionState::OfThisThread();
  return state != nullptr ? state->Globals() : &pemu::gOutsideAQuery;
}

extern "C" __cxxabiv1::__cxa_eh_globals* __cxxabiv1::__cxa_get_globals() noexcept {
  return __cxa_get_globals_fast();
}
