#include "query/test_mode_switch.h"

#include <cstddef>

#include "platform/profile.h"
#include "platform/utf_text.h"

namespace pemu {
namespace {
constexpr std::size_t kCapacity = 260;
constexpr char16_t kFileName[] = u"PEMUUtil.ini";
constexpr std::size_t kFileNameLength = sizeof kFileName / sizeof kFileName[0] - 1;
}  // namespace

bool ComposeSettingsPath(char16_t (&path)[260], std::uint32_t length) noexcept {
  if (length == 0 || length >= kCapacity) {
    path[0] = 0;
    return false;
  }
  path[length] = 0;
  PathRemoveFileSpecW(path);
  const std::size_t folder = TextLength(path);
  // A root keeps its separator and gets one more, as the file name is always appended
  // with one ("C:\" gives "C:\\PEMUUtil.ini").
  if (folder + 1 + kFileNameLength > kCapacity - 1) {
    path[0] = 0;
    return false;
  }
  path[folder] = kPathSeparator;
  for (std::size_t i = 0; i <= kFileNameLength; ++i) path[folder + 1 + i] = kFileName[i];
  return true;
}

int ReadTestModeSwitch() noexcept {
  char16_t path[kCapacity] = {};
  const std::uint32_t length = GetModuleFileNameW(nullptr, path, kCapacity);
  // Without a usable path there is no file to read: normal mode. The profile functions are
  // not asked with an empty name, which Windows would resolve in its own folder.
  if (!ComposeSettingsPath(path, length)) return 0;
  return GetPrivateProfileIntW(u"Mode", u"Test", 0, path) != 0 ? 1 : 0;
}

}  // namespace pemu
