// The DLL's entry point. It does only what nothing else can: at FreeLibrary, give back what
// the C++ runtime linked into the DLL made and keeps (runtime_leftovers.h), so a host that
// loads and frees the DLL again and again keeps nothing of it. Everything else is set up
// and undone within each call: the socket layer is started and stopped by the query itself,
// since the socket layer may load or free libraries, which must not happen here.
#include <windows.h>

#include "library/win32/runtime_leftovers.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  // Thread notifications stay on: at a thread's end they let the runtime free that thread's
  // copy of its per-thread variables.
  //
  // At process exit (reserved is not null) other threads were stopped wherever they were,
  // possibly inside the runtime, and the system reclaims everything itself: nothing is
  // touched then. At FreeLibrary (reserved is null) no code of the DLL runs any more.
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) pemu::ReleaseRuntimeLeftovers();
  return TRUE;
}
