// The platform documents that a string resized without a source holds uninitialised units.
// The system's own resize happens to keep them, which would hide a resize that relies on
// that; this program's calls of it therefore overwrite every unit, as the documentation
// allows, so the resize tests see what a host's platform may really do.
#include <windows.h>
#include <oleauto.h>

#include "platform/win32/routed_import.h"

namespace {
extern "C" INT(WINAPI* const SystemSysReAllocStringLen)(BSTR*, const OLECHAR*, UINT) __asm__(
    PEMU_ROUTED_IMPORT("real", "SysReAllocStringLen", "12"));

INT WINAPI ResizeLeavingUnitsUninitialised(BSTR* text, const OLECHAR* from, UINT length) {
  const INT done = SystemSysReAllocStringLen(text, from, length);
  if (done && from == nullptr) {
    for (UINT i = 0; i < length; ++i) (*text)[i] = 0xFFFF;
  }
  return done;
}
}  // namespace

extern "C" {
extern INT(WINAPI* const RoutedSysReAllocStringLen)(BSTR*, const OLECHAR*, UINT) __asm__(
    PEMU_ROUTED_IMPORT("wrap", "SysReAllocStringLen", "12"));
INT(WINAPI* const RoutedSysReAllocStringLen)(BSTR*, const OLECHAR*, UINT) =
    &ResizeLeavingUnitsUninitialised;
}
