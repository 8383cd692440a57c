// The unwind tables of the DLL go to the unwinder linked into the DLL, whatever the host has
// loaded. The runtime start-up linked into the DLL registers the tables at load; before it
// does, it asks whether the shared GCC runtime is loaded in the process and, when it is,
// registers them with that module instead (taking a reference on it), while the DLL's own
// throws unwind with the unwinder linked into the DLL, which then finds no handler: the
// first exception of a query ended the host. The link routes the DLL's calls of
// GetModuleHandleA here (cmake/PemuDllRuntime.cmake; the start-up's is the only one), and
// here the shared runtime is never found, so the start-up registers with, and at unload
// deregisters from, the DLL's own unwinder, and no module of the host's is touched.
// 64-bit Windows unwinds with tables the image carries; there is nothing to register.
#include <windows.h>

#include "platform/win32/routed_import.h"

#if defined(__i386__)

namespace pemu {
namespace {

// The shared GCC runtime's module names all begin so (one per unwinding model).
bool NamesSharedGccRuntime(const char* name) noexcept {
  static const char kPrefix[] = "libgcc_s_";
  for (int i = 0; kPrefix[i] != '\0'; ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kPrefix[i]) return false;
  }
  return true;
}

}  // namespace

extern "C" {
extern HMODULE(WINAPI* const SystemGetModuleHandleA)(LPCSTR)
    __asm__(PEMU_ROUTED_IMPORT("real", "GetModuleHandleA", "4"));
}

namespace {

HMODULE WINAPI OwnRuntimeGetModuleHandleA(LPCSTR name) {
  if (name != nullptr && NamesSharedGccRuntime(name)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return SystemGetModuleHandleA(name);
}

}  // namespace

// The import entry the routed calls go through.
extern "C" {
extern HMODULE(WINAPI* const RoutedGetModuleHandleA)(LPCSTR)
    __asm__(PEMU_ROUTED_IMPORT("wrap", "GetModuleHandleA", "4"));
HMODULE(WINAPI* const RoutedGetModuleHandleA)(LPCSTR) = &OwnRuntimeGetModuleHandleA;
}

}  // namespace pemu

#endif
