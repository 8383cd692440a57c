// What the core asks of the platform about its host program and profile (INI) files:
// on Windows the platform's own functions, elsewhere stand-ins with the same rules.
#pragma once

#include <cstdint>

namespace pemu {

// Separator the core puts between a folder and a file name.
#if defined(_WIN32)
inline constexpr char16_t kPathSeparator = u'\\';
#else
inline constexpr char16_t kPathSeparator = u'/';
#endif

// Full path of the executable file of `module`; null means the host program's executable.
// Returns the length without terminator. When the path does not fit, the buffer holds the
// first `capacity - 1` units and a terminator, and the result is `capacity`: a result equal
// to `capacity` means the path did not fit. 0 when the path cannot be obtained.
std::uint32_t GetModuleFileNameW(void* module, char16_t* buffer, std::uint32_t capacity) noexcept;

// Removes the last component and the separator before it; a root ("C:\", "\", "/") keeps
// its separator. True when something was removed. On POSIX only '/' separates: a backslash
// belongs to the name, as the file system takes it.
bool PathRemoveFileSpecW(char16_t* path) noexcept;

// The integer of `key` in `section` of the profile file `fileName` (names compared without
// regard to case, blanks around names and values ignored): an optional sign, then "0x"
// hexadecimal or decimal digits up to the first other character, wrapping modulo 2^32 (so
// "-1" is 4294967295); 0 when the value begins with no digit, and `defaultValue` when the
// file, section or key is absent or the value is empty.
std::uint32_t GetPrivateProfileIntW(const char16_t* section, const char16_t* key, int defaultValue,
                                    const char16_t* fileName) noexcept;

}  // namespace pemu
