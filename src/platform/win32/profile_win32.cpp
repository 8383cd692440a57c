// Host path and profile files: the platform's own functions.
#include <windows.h>
#include <shlwapi.h>

#include "platform/profile.h"

// Carries the seam's char16_t paths and profile names to the wide Win32 calls and returns their
// answers.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 wchar_t expected");

namespace pemu {

std::uint32_t GetModuleFileNameW(void* module, char16_t* buffer, std::uint32_t capacity) noexcept {
  // A null or zero-sized buffer gives 0, the system's own failure value. A return equal to
  // `capacity` means the path was cut.
  if (buffer == nullptr || capacity == 0) return 0;
  return ::GetModuleFileNameW(static_cast<HMODULE>(module), reinterpret_cast<wchar_t*>(buffer), capacity);
}

bool PathRemoveFileSpecW(char16_t* path) noexcept {
  // Shortens the path in place; false when nothing was removed.
  return ::PathRemoveFileSpecW(reinterpret_cast<wchar_t*>(path)) != FALSE;
}

std::uint32_t GetPrivateProfileIntW(const char16_t* section, const char16_t* key, int defaultValue,
                                    const char16_t* fileName) noexcept {
  return ::GetPrivateProfileIntW(reinterpret_cast<const wchar_t*>(section), reinterpret_cast<const wchar_t*>(key),
                                 defaultValue, reinterpret_cast<const wchar_t*>(fileName));
}

}  // namespace pemu
