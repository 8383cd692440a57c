// The DLL's entry point. It does only what nothing else can do: at FreeLibrary, give back
// what the C++ runtime linked into the DLL made for itself and never releases, so a host
// that loads and frees the DLL again and again keeps nothing of it (runtime_leftovers.h):
//   - the lock of the runtime's frame registry, made when the DLL is loaded;
//   - the TLS index and the lock behind per-thread variables, made at their first use (the
//     first exception thrown on a thread is one);
//   - the runtime's reserve of memory for throwing when memory is exhausted, made at load.
// They are needed until the last call has returned, and only the unload knows that it has.
// Everything else is set up and undone within each call. The socket layer in particular is
// started and stopped by each query: starting or stopping it may load or free libraries,
// which must not happen here.
#include <windows.h>

#include "library/win32/runtime_leftovers.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  // Thread notifications stay on: the runtime needs them to free a thread's copy of its
  // per-thread variables when the thread ends.
  //
  // At process exit (reserved is not null) other threads were stopped wherever they were,
  // possibly inside the runtime, and the system reclaims everything itself: nothing is
  // touched then. At FreeLibrary (reserved is null) no code of the DLL runs any more.
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) pemu::ReleaseRuntimeLeftovers();
  return TRUE;
}
