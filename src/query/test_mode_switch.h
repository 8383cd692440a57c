// The test-mode switch: section "Mode", key "Test" of "PEMUUtil.ini" in the folder of the
// host program's executable (not the library's own folder), read afresh on every query.
#pragma once

#include <cstdint>

namespace pemu {

// Turns the executable path in `path` (`length` units, as GetModuleFileNameW returned it)
// into the settings file's path: the file name is removed and a separator and
// "PEMUUtil.ini" are appended. False, with `path` emptied, when there was no path, it did
// not fit (length 0 or >= 260), or the folder is too long for the result to fit (more than
// 246 characters): a path is never truncated.
bool ComposeSettingsPath(char16_t (&path)[260], std::uint32_t length) noexcept;

// 1 when the switch is on (the key holds a nonzero number), 0 otherwise, also when there is
// no file, section or key, or no usable path of the host executable. Cannot fail.
int ReadTestModeSwitch() noexcept;

}  // namespace pemu
