// The posix registry backend over a registry file of arbitrary bytes: every value of every
// key the file lists is read through RegQueryValueExW and SHGetValueW (which expands
// %NAME% references against the environment) into areas of every telling size, each on
// the heap at its exact size so that a write past it is seen. Windows' rules must hold:
// the size needed is reported, an area too small is left untouched with ERROR_MORE_DATA,
// and a string the shell read delivers ends in its terminator.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/posix/reg_file.h"
#include "platform/registry.h"
#include "registry_scratch.h"

using namespace pemu;

namespace {

void Check(bool holds) {
  if (!holds) __builtin_trap();
}

// The references the dictionary names, short, long, empty and beyond ASCII.
void SetEnvironment() {
  setenv("PEMU_FUZZ_A", "alpha", 1);
  setenv("PEMU_FUZZ_EMPTY", "", 1);
  setenv("PEMU_FUZZ_LONG", std::string(3000, 'L').c_str(), 1);
  setenv("PEMU_FUZZ_WIDE", "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80", 1);
  setenv("PEMU_FUZZ_BAD", "\xFF\xC3(", 1);
  setenv("PEMU_FUZZ_PCT", "%PEMU_FUZZ_A%", 1);
}

using Reader = LONG (*)(HKEY key, const char16_t* name, DWORD* type, void* data, DWORD* size);

LONG Query(HKEY key, const char16_t* name, DWORD* type, void* data, DWORD* size) {
  return RegQueryValueExW(key, name, nullptr, type, static_cast<BYTE*>(data), size);
}
LONG Shell(HKEY key, const char16_t* name, DWORD* type, void* data, DWORD* size) {
  return SHGetValueW(key, nullptr, name, type, data, size);
}

// One value read the ways a caller may read it: size first, then areas around the size.
void ReadValue(HKEY key, const char16_t* name, Reader read, bool shell) {
  DWORD type = 0xFFFF;
  DWORD needed = 0;
  const LONG asked = read(key, name, &type, nullptr, &needed);
  if (asked != ERROR_SUCCESS) {
    Check(asked == ERROR_FILE_NOT_FOUND || asked == ERROR_NOT_ENOUGH_MEMORY);
    return;
  }
  if (shell) Check(type != REG_EXPAND_SZ);
  const DWORD sizes[] = {0, 1, needed > 2 ? needed - 2 : 0, needed > 0 ? needed - 1 : 0, needed,
                         needed + 1, needed + 2, needed + 64};
  for (DWORD area : sizes) {
    // An area of its exact size on the heap; a zero-sized one is a real (empty) block too.
    std::uint8_t* data = static_cast<std::uint8_t*>(std::malloc(area));
    if (data == nullptr) continue;
    std::memset(data, 0xA5, area);
    DWORD size = area;
    DWORD again = 0xFFFF;
    const LONG status = read(key, name, &again, data, &size);
    if (status == ERROR_SUCCESS) {
      Check(again == type && size == needed && size <= area);
      if (shell && type == REG_SZ) {
        Check(size >= 2 && size % 2 == 0 && data[size - 1] == 0 && data[size - 2] == 0);
      }
    } else {
      Check(status == ERROR_MORE_DATA && area < needed && size == needed);
      for (DWORD i = 0; i < area; ++i) Check(data[i] == 0xA5);
    }
    std::free(data);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::RegistryScratch registry;
  static const bool environment = (SetEnvironment(), true);
  (void)environment;
  registry.Write(data, size);
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    posix::RegFileContent content;
    const char16_t* rootName = root == HKEY_LOCAL_MACHINE ? u"HKEY_LOCAL_MACHINE" : u"HKEY_CURRENT_USER";
    if (!posix::ParseRegFile(data, size, rootName, content)) continue;
    for (const posix::RegKeyRecord& record : content.keys) {
      HKEY key = nullptr;
      if (RegOpenKeyExW(root, record.path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        // Only a path no caller can name fails to open: one with a NUL or an empty
        // component.
        const std::u16string& path = record.path;
        Check(path.find(char16_t{0}) != path.npos || path.find(u"\\\\") != path.npos ||
              path.front() == u'\\' || path.back() == u'\\');
        continue;
      }
      for (const posix::RegValue& value : record.values) {
        if (value.name.find(char16_t{0}) != std::u16string::npos) continue;
        ReadValue(key, value.name.c_str(), Query, false);
        ReadValue(key, value.name.c_str(), Shell, true);
      }
      // The shell read that opens the key itself, as a one-off read does.
      if (!record.values.empty() && record.values[0].name.find(char16_t{0}) == std::u16string::npos) {
        DWORD type = 0, needed = 0;
        SHGetValueW(root, record.path.c_str(), record.values[0].name.c_str(), &type, nullptr, &needed);
      }
      // A key opened below its open parent reads the same values.
      const std::size_t split = record.path.rfind(u'\\');
      if (split != std::u16string::npos && split > 0 &&
          record.path.find(char16_t{0}) == std::u16string::npos) {
        HKEY parent = nullptr;
        if (RegOpenKeyExW(root, record.path.substr(0, split).c_str(), 0, KEY_READ, &parent) == ERROR_SUCCESS) {
          HKEY child = nullptr;
          Check(RegOpenKeyExW(parent, record.path.c_str() + split + 1, 0, KEY_READ, &child) == ERROR_SUCCESS);
          Check(RegCloseKey(child) == ERROR_SUCCESS);
          Check(RegCloseKey(parent) == ERROR_SUCCESS);
        }
      }
      Check(RegCloseKey(key) == ERROR_SUCCESS);
    }
  }
  return 0;
}
