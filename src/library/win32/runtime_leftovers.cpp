// The link routes every call of CreateSemaphoreW, TlsAlloc, CloseHandle and TlsFree made by
// code inside the DLL (the runtime's included) through the functions below (see
// cmake/PemuDllRuntime.cmake). They note what was made and forget what was given back, so
// that at unload exactly what is still outstanding is released, whichever part of the
// runtime made it. The DLL's own code makes none of these itself.
//
// What the unload released is remembered until the DLL is gone: a close or free of one of
// those values that still came through here would reach whatever the host has been given
// under the same value since, so it is stopped here instead.
#include "library/win32/runtime_leftovers.h"

#include <windows.h>

#include "platform/win32/routed_import.h"

namespace pemu {
namespace {

// A few are made in a load (two or three); more than this are left alone, never overrun.
constexpr int kMaxNoted = 64;

SRWLOCK gNotesLock = SRWLOCK_INIT;
HANDLE gSemaphores[kMaxNoted];
int gSemaphoreCount = 0;
DWORD gTlsIndexes[kMaxNoted];
int gTlsIndexCount = 0;
// What ReleaseRuntimeLeftovers gave back; nothing of the DLL may close or free these again.
HANDLE gReleasedSemaphores[kMaxNoted];
int gReleasedSemaphoreCount = 0;
DWORD gReleasedTlsIndexes[kMaxNoted];
int gReleasedTlsIndexCount = 0;

#if PEMU_TEST_SEAMS
// The host's counter of releases stopped here (test builds only): it outlives the DLL, so
// a stale release during the unload itself is still seen after FreeLibrary.
volatile LONG* gStaleReleases = nullptr;
#endif

template <typename T>
void Note(T* list, int* count, T value) {
  AcquireSRWLockExclusive(&gNotesLock);
  if (*count < kMaxNoted) list[(*count)++] = value;
  ReleaseSRWLockExclusive(&gNotesLock);
}

// True when `value` was noted; it is then forgotten.
template <typename T>
bool Forget(T* list, int* count, T value) {
  bool found = false;
  AcquireSRWLockExclusive(&gNotesLock);
  for (int i = 0; i < *count; ++i) {
    if (list[i] == value) {
      list[i] = list[--*count];
      found = true;
      break;
    }
  }
  ReleaseSRWLockExclusive(&gNotesLock);
  return found;
}

template <typename T>
bool WasReleased(const T* list, const int* count, T value) {
  bool found = false;
  AcquireSRWLockShared(&gNotesLock);
  for (int i = 0; i < *count && !found; ++i) found = list[i] == value;
  ReleaseSRWLockShared(&gNotesLock);
#if PEMU_TEST_SEAMS
  if (found && gStaleReleases != nullptr) InterlockedIncrement(gStaleReleases);
#endif
  return found;
}

}  // namespace

// The system's own entries, as the link names them when it routes the calls here.
extern "C" {
extern HANDLE(WINAPI* const SystemCreateSemaphoreW)(LPSECURITY_ATTRIBUTES, LONG, LONG, LPCWSTR)
    __asm__(PEMU_ROUTED_IMPORT("real", "CreateSemaphoreW", "16"));
extern DWORD(WINAPI* const SystemTlsAlloc)() __asm__(PEMU_ROUTED_IMPORT("real", "TlsAlloc", "0"));
extern BOOL(WINAPI* const SystemCloseHandle)(HANDLE) __asm__(PEMU_ROUTED_IMPORT("real", "CloseHandle", "4"));
extern BOOL(WINAPI* const SystemTlsFree)(DWORD) __asm__(PEMU_ROUTED_IMPORT("real", "TlsFree", "4"));
}

namespace {

HANDLE WINAPI NotingCreateSemaphoreW(LPSECURITY_ATTRIBUTES attributes, LONG initial, LONG maximum,
                                     LPCWSTR name) {
  const HANDLE made = SystemCreateSemaphoreW(attributes, initial, maximum, name);
  if (made != nullptr) Note(gSemaphores, &gSemaphoreCount, made);
  return made;
}

DWORD WINAPI NotingTlsAlloc() {
  const DWORD index = SystemTlsAlloc();
  if (index != TLS_OUT_OF_INDEXES) Note(gTlsIndexes, &gTlsIndexCount, index);
  return index;
}

BOOL WINAPI ForgettingCloseHandle(HANDLE handle) {
  if (WasReleased(gReleasedSemaphores, &gReleasedSemaphoreCount, handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  Forget(gSemaphores, &gSemaphoreCount, handle);
  return SystemCloseHandle(handle);
}

BOOL WINAPI ForgettingTlsFree(DWORD index) {
  if (WasReleased(gReleasedTlsIndexes, &gReleasedTlsIndexCount, index)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Forget(gTlsIndexes, &gTlsIndexCount, index);
  return SystemTlsFree(index);
}

}  // namespace

// The import entries the routed calls go through.
extern "C" {
extern HANDLE(WINAPI* const RoutedCreateSemaphoreW)(LPSECURITY_ATTRIBUTES, LONG, LONG, LPCWSTR)
    __asm__(PEMU_ROUTED_IMPORT("wrap", "CreateSemaphoreW", "16"));
extern DWORD(WINAPI* const RoutedTlsAlloc)() __asm__(PEMU_ROUTED_IMPORT("wrap", "TlsAlloc", "0"));
extern BOOL(WINAPI* const RoutedCloseHandle)(HANDLE) __asm__(PEMU_ROUTED_IMPORT("wrap", "CloseHandle", "4"));
extern BOOL(WINAPI* const RoutedTlsFree)(DWORD) __asm__(PEMU_ROUTED_IMPORT("wrap", "TlsFree", "4"));

HANDLE(WINAPI* const RoutedCreateSemaphoreW)(LPSECURITY_ATTRIBUTES, LONG, LONG, LPCWSTR) =
    &NotingCreateSemaphoreW;
DWORD(WINAPI* const RoutedTlsAlloc)() = &NotingTlsAlloc;
BOOL(WINAPI* const RoutedCloseHandle)(HANDLE) = &ForgettingCloseHandle;
BOOL(WINAPI* const RoutedTlsFree)(DWORD) = &ForgettingTlsFree;
}

void ReleaseRuntimeLeftovers() noexcept {
  AcquireSRWLockExclusive(&gNotesLock);
  // The locks: the frame registry's, made at load, and the emulated per-thread variables',
  // made at their first use (in the test build: its fault switches). The runtime's own
  // clean-up, which still takes some of them, has run.
  for (int i = 0; i < gSemaphoreCount; ++i) {
    SystemCloseHandle(gSemaphores[i]);
    if (gReleasedSemaphoreCount < kMaxNoted) {
      gReleasedSemaphores[gReleasedSemaphoreCount++] = gSemaphores[i];
    }
  }
  gSemaphoreCount = 0;
  // The index of the per-thread variables. The loader has already run their clean-up for
  // the calling thread, which reads the index, before the DLL's entry point is told.
  for (int i = 0; i < gTlsIndexCount; ++i) {
    SystemTlsFree(gTlsIndexes[i]);
    if (gReleasedTlsIndexCount < kMaxNoted) {
      gReleasedTlsIndexes[gReleasedTlsIndexCount++] = gTlsIndexes[i];
    }
  }
  gTlsIndexCount = 0;
  ReleaseSRWLockExclusive(&gNotesLock);
}

#if PEMU_TEST_SEAMS
void ReportStaleReleasesTo(volatile long* counter) noexcept {
  gStaleReleases = reinterpret_cast<volatile LONG*>(counter);
}
#endif

}  // namespace pemu
