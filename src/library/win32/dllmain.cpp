// The DLL's entry point: nothing at load; at unload the socket layer is given back.
#include <windows.h>

#include "http/sync_socket.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      // No thread notifications are needed; the library keeps no per-thread state.
      DisableThreadLibraryCalls(instance);
      break;
    case DLL_PROCESS_DETACH:
      // FreeLibrary (reserved is null): hand the one successful start-up back, so a host
      // that loads the library again starts from a clean socket layer. At process exit
      // (reserved is not null) other threads are already gone and the system reclaims the
      // socket layer itself; calling into it under the loader lock then would only risk a
      // hang, so it is left alone.
      if (reserved == nullptr) pemu::SocketLayerCleanup();
      break;
    default:
      break;
  }
  return TRUE;
}
