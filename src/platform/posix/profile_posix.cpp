// Host path and profile files on POSIX: /proc/self/exe for the executable, and the
// profile reader of ini_file.h for GetPrivateProfileIntW.
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/posix/file_read.h"
#include "platform/posix/ini_file.h"
#include "platform/profile.h"
#include "platform/utf_text.h"

namespace pemu {
namespace {

constexpr std::size_t kProfileLimit = 1024u * 1024u;

// Only '/' separates on POSIX; a backslash is an ordinary character of a file name.
bool IsSeparator(char16_t c) noexcept { return c == u'/'; }

}  // namespace

std::uint32_t GetModuleFileNameW(void* module, char16_t* buffer, std::uint32_t capacity) noexcept {
  // Only the host executable is asked for; another module's path is not known here.
  if (module != nullptr || buffer == nullptr || capacity == 0) return 0;
  try {
    // The usual path fits the first room, on the stack; a longer one is read again into
    // doubling room on the heap.
    char first[1024];
    std::vector<char> longer;
    const char* name = first;
    ssize_t n = ::readlink("/proc/self/exe", first, sizeof first);
    if (n < 0) return 0;
    for (std::size_t room = sizeof first; static_cast<std::size_t>(n) >= room;) {
      if (room >= 65536) return 0;
      room *= 2;
      longer.resize(room);
      n = ::readlink("/proc/self/exe", longer.data(), longer.size());
      if (n < 0) return 0;
      name = longer.data();
    }
    const auto bytes = static_cast<std::size_t>(n);
    if (bytes < capacity) {
      // A UTF-8 byte never makes more than one unit: the path fits with its terminator and
      // is converted in place. A name that is not UTF-8 cannot be given as UTF-16
      // faithfully: no path then.
      const std::size_t units = ConvertUtf8ToUtf16(buffer, name, bytes, OnMalformed::kRefuse);
      if (units == kRefusedText || units == 0) return 0;
      buffer[units] = 0;
      return static_cast<std::uint32_t>(units);
    }
    std::u16string path;
    if (!AppendUtf16FromUtf8(path, name, bytes, OnMalformed::kRefuse)) return 0;
    if (path.empty()) return 0;
    if (path.size() >= capacity) {
      path.copy(buffer, capacity - 1);
      buffer[capacity - 1] = 0;
      return capacity;
    }
    path.copy(buffer, path.size());
    buffer[path.size()] = 0;
    return static_cast<std::uint32_t>(path.size());
  } catch (...) {
    return 0;
  }
}

bool PathRemoveFileSpecW(char16_t* path) noexcept {
  if (path == nullptr) return false;
  char16_t* p = path;
  // A leading separator is the root and stays. There are no drives here.
  if (IsSeparator(*p)) ++p;
  char16_t* cut = p;
  for (; *p != 0; ++p) {
    if (IsSeparator(*p)) cut = p;
  }
  if (*cut == 0) return false;
  *cut = 0;
  return true;
}

std::uint32_t GetPrivateProfileIntW(const char16_t* section, const char16_t* key, int defaultValue,
                                    const char16_t* fileName) noexcept {
  const auto fallback = static_cast<std::uint32_t>(defaultValue);
  if (section == nullptr || key == nullptr || fileName == nullptr) return fallback;
  try {
    std::string name;
    if (!AppendUtf8FromUtf16(name, fileName, TextLength(fileName), OnMalformed::kRefuse))
      return fallback;
    std::vector<unsigned char> bytes;
    if (posix::ReadWholeFile(name.c_str(), kProfileLimit, bytes) != posix::FileRead::Ok) return fallback;
    std::u16string value;
    if (!posix::FindProfileValue(bytes.data(), bytes.size(), std::u16string_view(section, TextLength(section)),
                                 std::u16string_view(key, TextLength(key)), value)) {
      return fallback;
    }
    return posix::ProfileValueToInt(value, defaultValue);
  } catch (...) {
    return fallback;
  }
}

}  // namespace pemu
