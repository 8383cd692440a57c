// What the core asks of the registry: read-only look-ups with Windows' semantics. On
// Windows these are the platform's own functions; elsewhere a read-only store over text
// files in the registry export format stands in (one file per root).
#pragma once

#include <cstdint>

namespace pemu {

using LONG = std::int32_t;
using DWORD = std::uint32_t;
using BYTE = std::uint8_t;
using REGSAM = std::uint32_t;
struct HKEY__;
using HKEY = HKEY__*;

}  // namespace pemu

// Plain numbers with the platform's values; a backend that includes the platform headers
// first already has them.
#ifndef HKEY_CURRENT_USER
#define HKEY_CURRENT_USER (reinterpret_cast<::pemu::HKEY>(static_cast<std::uintptr_t>(0x80000001u)))
#endif
#ifndef HKEY_LOCAL_MACHINE
#define HKEY_LOCAL_MACHINE (reinterpret_cast<::pemu::HKEY>(static_cast<std::uintptr_t>(0x80000002u)))
#endif
#ifndef ERROR_SUCCESS
#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_MORE_DATA 234L
#endif
#ifndef REG_SZ
#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_MULTI_SZ 7
#endif
#ifndef KEY_READ
#define KEY_READ 0x20019
#endif
#ifndef KEY_WOW64_32KEY
#define KEY_WOW64_32KEY 0x0200
#endif
#ifndef KEY_WOW64_64KEY
#define KEY_WOW64_64KEY 0x0100
#endif

namespace pemu {

// The registry views in which installers of the library's own kind write machine-wide
// records, in the order they are looked in: the 32-bit DLL reads the 32-bit view, where
// 32-bit installers write; the 64-bit DLL the 64-bit view first, then the 32-bit one, for a
// product whose installer is 32-bit. The posix store has one view and ignores the flag.
#if defined(_WIN64)
inline constexpr REGSAM kInstallerViews[] = {KEY_WOW64_64KEY, KEY_WOW64_32KEY};
#else
inline constexpr REGSAM kInstallerViews[] = {KEY_WOW64_32KEY};
#endif

}  // namespace pemu

namespace pemu {

// Opens `subKey` below `root` for reading.
LONG RegOpenKeyExW(HKEY root, const char16_t* subKey, DWORD options, REGSAM access,
                   HKEY* result) noexcept;
// Reads one value as stored (an expandable string is not expanded). `size` holds the area's
// size in bytes and receives the data's size; ERROR_MORE_DATA when it does not fit.
LONG RegQueryValueExW(HKEY key, const char16_t* valueName, DWORD* reserved, DWORD* type,
                      BYTE* data, DWORD* size) noexcept;
LONG RegCloseKey(HKEY key) noexcept;
// Opens, reads one value and closes. An expandable string is delivered expanded (against
// the process environment) and its expansion must fit the area, else ERROR_MORE_DATA.
LONG SHGetValueW(HKEY root, const char16_t* subKey, const char16_t* valueName, DWORD* type,
                 void* data, DWORD* size) noexcept;

}  // namespace pemu
