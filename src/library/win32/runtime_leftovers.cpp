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

// A bounded set of system values, kept under gNotesLock.
template <typename T>
struct ValueSet {
  T values[kMaxNoted] = {};
  int count = 0;

  void Add(T value) {
    if (count < kMaxNoted) values[count++] = value;
  }
  void Remove(T value) {
    for (int i = 0; i < count; ++i) {
      if (values[i] == value) {
        values[i] = values[--count];
        return;
      }
    }
  }
  bool Holds(T value) const {
    for (int i = 0; i < count; ++i) {
      if (values[i] == value) return true;
    }
    return false;
  }
};

// One kind of value the runtime makes: what is still outstanding, and what
// ReleaseRuntimeLeftovers gave back, which nothing of the DLL may close or free again.
// Constant-initialised: the frame registry makes its lock before any constructor runs.
template <typename T>
struct Leftovers {
  ValueSet<T> outstanding;
  ValueSet<T> released;
};

constinit Leftovers<HANDLE> gSemaphores;
constinit Leftovers<DWORD> gTlsIndexes;

#if PEMU_TEST_SEAMS
// The host's counter of releases stopped here (test builds only): it outlives the DLL, so
// a stale release during the unload itself is still seen after FreeLibrary.
volatile LONG* gStaleReleases = nullptr;
#endif

template <typename T>
void Note(Leftovers<T>& kind, T value) {
  AcquireSRWLockExclusive(&gNotesLock);
  kind.outstanding.Add(value);
  ReleaseSRWLockExclusive(&gNotesLock);
}

// A close or free of `value` by code of the DLL: one already given back is stopped with
// `staleError`; any other is forgotten and passed on to the system's `release`.
template <typename T, typename Release>
BOOL Forget(Leftovers<T>& kind, T value, DWORD staleError, Release release) {
  AcquireSRWLockExclusive(&gNotesLock);
  const bool stale = kind.released.Holds(value);
  if (!stale) kind.outstanding.Remove(value);
  ReleaseSRWLockExclusive(&gNotesLock);
  if (stale) {
#if PEMU_TEST_SEAMS
    if (gStaleReleases != nullptr) InterlockedIncrement(gStaleReleases);
#endif
    SetLastError(staleError);
    return FALSE;
  }
  return release(value);
}

// Gives back everything of `kind` still outstanding and remembers it as released; called
// with gNotesLock held.
template <typename T, typename Release>
void ReleaseAll(Leftovers<T>& kind, Release release) {
  for (int i = 0; i < kind.outstanding.count; ++i) {
    release(kind.outstanding.values[i]);
    kind.released.Add(kind.outstanding.values[i]);
  }
  kind.outstanding.count = 0;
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
  if (made != nullptr) Note(gSemaphores, made);
  return made;
}

DWORD WINAPI NotingTlsAlloc() {
  const DWORD index = SystemTlsAlloc();
  if (index != TLS_OUT_OF_INDEXES) Note(gTlsIndexes, index);
  return index;
}

BOOL WINAPI ForgettingCloseHandle(HANDLE handle) {
  return Forget(gSemaphores, handle, ERROR_INVALID_HANDLE, SystemCloseHandle);
}

BOOL WINAPI ForgettingTlsFree(DWORD index) {
  return Forget(gTlsIndexes, index, ERROR_INVALID_PARAMETER, SystemTlsFree);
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
  ReleaseAll(gSemaphores, SystemCloseHandle);
  // The index of the per-thread variables. The loader has already run their clean-up for
  // the calling thread, which reads the index, before the DLL's entry point is told.
  ReleaseAll(gTlsIndexes, SystemTlsFree);
  ReleaseSRWLockExclusive(&gNotesLock);
}

#if PEMU_TEST_SEAMS
void ReportStaleReleasesTo(volatile long* counter) noexcept {
  gStaleReleases = reinterpret_cast<volatile LONG*>(counter);
}
#endif

}  // namespace pemu
