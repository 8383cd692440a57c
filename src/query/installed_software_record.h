// The installed-software record: HKEY_LOCAL_MACHINE
// "SOFTWARE\Tarnwell Tech\Software Installed\<application>\1033", values "SoftwareID" and
// "Version", read through SHGetValueW into areas of 260 and 20 bytes, below the key opened
// once for both, in the first of the installers' views (kInstallerViews) that holds it.
#pragma once

#include "platform/hresult.h"
#include "platform/registry.h"

namespace pemu {

// Reads the product identifier (at most 129 characters) and the raw installed version (at
// most 9) of `application`, whose name is inserted into the key path unchanged (a '\' in it
// reaches a deeper key). "Version" is read only after "SoftwareID" was.
// S_OK: both outputs hold NUL-terminated text. E_FAIL: the key or a value is missing, does
// not fit its area, is not a string (a REG_EXPAND_SZ counts as one, delivered expanded), or
// was delivered without a terminator; also, before the registry is asked, when the name
// makes the key path longer than the registry's 32,766 units (it would cut the path and
// could reach another record). E_OUTOFMEMORY: the key path could not be built.
// E_POINTER: `application` is null. On failure the outputs are left untouched.
HRESULT ReadInstalledSoftwareRecord(const char16_t* application, char16_t (&productId)[130],
                                    char16_t (&version)[10]) noexcept;

// The same with the value read made through `readValue` (SHGetValueW's signature), so that
// a test can watch which values are asked for, in which order and with which sizes.
using RegistryValueReader = LONG (*)(HKEY root, const char16_t* subKey, const char16_t* valueName, DWORD* type,
                                     void* data, DWORD* size) noexcept;
HRESULT ReadInstalledSoftwareRecord(const char16_t* application, char16_t (&productId)[130],
                                    char16_t (&version)[10], RegistryValueReader readValue) noexcept;

}  // namespace pemu
