// The link routes every call of CreateSemaphoreW, TlsAlloc, CloseHandle and TlsFree made by
// code inside the DLL (the runtime's included) through the functions below (see
// cmake/PemuDllRuntime.cmake). They note what was made and forget what was given back, so
// that at unload exactly what is still outstanding is released, whichever part of the
// runtime made it. The DLL's own code makes none of these itself.
#include "library/win32/runtime_leftovers.h"

#include <windows.h>

namespace __gnu_cxx {
// libstdc++'s release of its emergency exception memory, made for leak checkers; it is
// declared in no header.
void __freeres();
}  // namespace __gnu_cxx

namespace pemu {
namespace {

// A few are made in a load (two or three); more than this are left alone, never overrun.
constexpr int kMaxNoted = 64;

SRWLOCK gNotesLock = SRWLOCK_INIT;
HANDLE gSemaphores[kMaxNoted];
int gSemaphoreCount = 0;
DWORD gTlsIndexes[kMaxNoted];
int gTlsIndexCount = 0;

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

}  // namespace

// The system's own entries, as the link names them when it routes the calls here.
extern "C" {
extern HANDLE(WINAPI* const SystemCreateSemaphoreW)(LPSECURITY_ATTRIBUTES, LONG, LONG, LPCWSTR)
    __asm__("___real__imp__CreateSemaphoreW@16");
extern DWORD(WINAPI* const SystemTlsAlloc)() __asm__("___real__imp__TlsAlloc@0");
extern BOOL(WINAPI* const SystemCloseHandle)(HANDLE) __asm__("___real__imp__CloseHandle@4");
extern BOOL(WINAPI* const SystemTlsFree)(DWORD) __asm__("___real__imp__TlsFree@4");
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
  Forget(gSemaphores, &gSemaphoreCount, handle);
  return SystemCloseHandle(handle);
}

BOOL WINAPI ForgettingTlsFree(DWORD index) {
  Forget(gTlsIndexes, &gTlsIndexCount, index);
  return SystemTlsFree(index);
}

}  // namespace

// The import entries the routed calls go through.
extern "C" {
extern HANDLE(WINAPI* const RoutedCreateSemaphoreW)(LPSECURITY_ATTRIBUTES, LONG, LONG, LPCWSTR)
    __asm__("___wrap__imp__CreateSemaphoreW@16");
extern DWORD(WINAPI* const RoutedTlsAlloc)() __asm__("___wrap__imp__TlsAlloc@0");
extern BOOL(WINAPI* const RoutedCloseHandle)(HANDLE) __asm__("___wrap__imp__CloseHandle@4");
extern BOOL(WINAPI* const RoutedTlsFree)(DWORD) __asm__("___wrap__imp__TlsFree@4");

HANDLE(WINAPI* const RoutedCreateSemaphoreW)(LPSECURITY_ATTRIBUTES, LONG, LONG, LPCWSTR) =
    &NotingCreateSemaphoreW;
DWORD(WINAPI* const RoutedTlsAlloc)() = &NotingTlsAlloc;
BOOL(WINAPI* const RoutedCloseHandle)(HANDLE) = &ForgettingCloseHandle;
BOOL(WINAPI* const RoutedTlsFree)(DWORD) = &ForgettingTlsFree;
}

void ReleaseRuntimeLeftovers() noexcept {
  // The emergency exception memory, reserved when the DLL was loaded.
  __gnu_cxx::__freeres();
  // The locks: the frame registry's, made at load, and the per-thread variables', made at
  // their first use (the first exception thrown on a thread is one). Nobody waits on them
  // any more.
  for (int i = 0; i < gSemaphoreCount; ++i) SystemCloseHandle(gSemaphores[i]);
  gSemaphoreCount = 0;
  // The index of the per-thread variables. The loader has already run their clean-up for
  // the calling thread, which reads the index, before the DLL's entry point is told.
  for (int i = 0; i < gTlsIndexCount; ++i) SystemTlsFree(gTlsIndexes[i]);
  gTlsIndexCount = 0;
}

}  // namespace pemu
