// The DLL's entry point. It does only what nothing else can do: at FreeLibrary, give back
// what the C++ runtime linked into the DLL made for itself and never releases, so a host
// that loads and frees the DLL again and again keeps nothing of it (runtime_leftovers.h):
//   - the lock of the runtime's frame registry, made when the DLL is loaded;
//   - the TLS index and the lock behind emulated per-thread variables, made at their first
//     use (the shipped DLL has none; its test build does);
//   - the TLS index behind each query's exception state (thread_exception_state.h).
// The runtime itself uses them until its own detach has run: that detach calls the
// destructors registered in the DLL (the frame registry is taken by one). So the entry
// point is ours and wraps the runtime's: the
// leftovers are released after the runtime's entry point has returned, when nothing of the
// DLL can run any more. Everything else is set up and undone within each call; the socket
// layer in particular is started and stopped by the queries themselves, since starting or
// stopping it may load or free libraries, which must not happen here.
#include <windows.h>

#include "library/win32/runtime_leftovers.h"
#include "library/win32/thread_exception_state.h"

// The runtime's own entry point, which runs its start-up and detach around DllMain.
extern "C" BOOL WINAPI DllMainCRTStartup(HANDLE, DWORD, LPVOID);

// Named as the DLL's entry point at link time (cmake/PemuDllRuntime.cmake).
extern "C" BOOL WINAPI PemuDllEntry(HANDLE module, DWORD reason, LPVOID reserved) {
  // Thread notifications stay on: the runtime needs them to free a thread's copy of its
  // per-thread variables when the thread ends.
  const BOOL result = DllMainCRTStartup(module, reason, reserved);
  // At process exit (reserved is not null) other threads were stopped wherever they were,
  // possibly inside the runtime, and the system reclaims everything itself: nothing is
  // touched then. At FreeLibrary (reserved is null) no code of the DLL runs any more.
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
    pemu::ReleaseThreadExceptionStates();
    pemu::ReleaseRuntimeLeftovers();
  }
  return result;
}
