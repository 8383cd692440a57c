// The registry on Windows. SHGetValueW is composed here from RegOpenKeyExW,
// RegQueryValueExW and ExpandEnvironmentStringsW rather than taken from shlwapi, so that an
// expansion too long for the area fails with ERROR_MORE_DATA everywhere (Wine's own cuts it
// silently). Keys are read in the DLL's own view (the 32-bit one for the 32-bit DLL); the
// installed-software record names its views itself (kInstallerViews).
#include <windows.h>

#include <cstring>
#include <vector>

#include "platform/registry.h"
#include "platform/registry_string.h"

// Reads registry values for callers that use the seam's types. SHGetValueW opens the key, takes
// the whole value into a vector, terminates and expands strings, and leaves the caller's area to
// Deliver. The open, query and close wrappers only cast handles and text, and keep no state.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 wchar_t expected");

namespace pemu {
namespace {

#if defined(_WIN64)
constexpr REGSAM kOwnView = KEY_WOW64_64KEY;
#else
constexpr REGSAM kOwnView = KEY_WOW64_32KEY;
#endif

::HKEY Native(HKEY key) noexcept { return reinterpret_cast<::HKEY>(key); }
const wchar_t* Wide(const char16_t* s) noexcept { return reinterpret_cast<const wchar_t*>(s); }

// Closes the key on every way out, a throwing vector included. Copying is deleted because two
// holders would close one handle twice.
class CKeyHolder {
 public:
  CKeyHolder() noexcept = default;
  ~CKeyHolder() {
    if (key_ != nullptr) ::RegCloseKey(key_);
  }
  CKeyHolder(const CKeyHolder&) = delete;
  CKeyHolder& operator=(const CKeyHolder&) = delete;
  ::HKEY* Receive() noexcept { return &key_; }
  ::HKEY Get() const noexcept { return key_; }

 private:
  ::HKEY key_ = nullptr;
};

// The whole value as stored; retried when it grows between the two reads.
LONG ReadValue(::HKEY key, const wchar_t* name, ::DWORD& type, std::vector<BYTE>& bytes) {
  // Another process may keep enlarging the value, so the retries are bounded; after four lost
  // races the caller gets ERROR_MORE_DATA.
  for (int attempt = 0; attempt < 4; ++attempt) {
    ::DWORD size = 0;
    LONG status = ::RegQueryValueExW(key, name, nullptr, &type, nullptr, &size);
    if (status != ERROR_SUCCESS) return status;
    bytes.resize(size + 2);  // room for a terminator the caller may add
    ::DWORD got = size;
    status = ::RegQueryValueExW(key, name, nullptr, &type, bytes.data(), &got);
    if (status == ERROR_MORE_DATA) continue;
    if (status != ERROR_SUCCESS) return status;
    // The value may also have shrunk since its size was asked, and Deliver takes the vector's size
    // as the value's length.
    bytes.resize(got);
    return ERROR_SUCCESS;
  }
  return ERROR_MORE_DATA;
}

// With no area only the size is reported. An area too small is left untouched and `size` tells
// what is needed: 12 bytes for an area of 10 give ERROR_MORE_DATA and 12. A non-null `data` needs
// a non-null `size`.
LONG Deliver(const BYTE* bytes, std::size_t count, void* data, DWORD* size) noexcept {
  if (data == nullptr) {
    if (size != nullptr) *size = static_cast<DWORD>(count);
    return ERROR_SUCCESS;
  }
  if (*size < count) {
    *size = static_cast<DWORD>(count);
    return ERROR_MORE_DATA;
  }
  if (count > 0) std::memcpy(data, bytes, count);
  *size = static_cast<DWORD>(count);
  return ERROR_SUCCESS;
}

}  // namespace

LONG RegOpenKeyExW(HKEY root, const char16_t* subKey, DWORD options, REGSAM access,
                   HKEY* result) noexcept {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  ::HKEY opened = nullptr;
  // `access` goes through as given; unlike SHGetValueW, nothing here selects the 32-bit view.
  const LONG status = ::RegOpenKeyExW(Native(root), Wide(subKey), options, access, &opened);
  *result = status == ERROR_SUCCESS ? reinterpret_cast<HKEY>(opened) : nullptr;
  return status;
}

LONG RegQueryValueExW(HKEY key, const char16_t* valueName, DWORD* reserved, DWORD* type,
                      BYTE* data, DWORD* size) noexcept {
  return ::RegQueryValueExW(Native(key), Wide(valueName), reinterpret_cast<::DWORD*>(reserved),
                            reinterpret_cast<::DWORD*>(type), data, reinterpret_cast<::DWORD*>(size));
}

LONG RegCloseKey(HKEY key) noexcept { return ::RegCloseKey(Native(key)); }

LONG SHGetValueW(HKEY root, const char16_t* subKey, const char16_t* valueName, DWORD* type,
                 void* data, DWORD* size) noexcept {
  if (data != nullptr && size == nullptr) return ERROR_INVALID_PARAMETER;
  try {
    CKeyHolder key;
    LONG status = ::RegOpenKeyExW(Native(root), Wide(subKey), 0, KEY_READ | kOwnView, key.Receive());
    if (status != ERROR_SUCCESS) return status;
    ::DWORD storedType = REG_NONE;
    std::vector<BYTE> bytes;
    status = ReadValue(key.Get(), Wide(valueName), storedType, bytes);
    if (status != ERROR_SUCCESS) return status;
    if (storedType == REG_SZ || storedType == REG_EXPAND_SZ) {
      TerminateStoredString(bytes);
    }
    if (storedType == REG_EXPAND_SZ) {
      const auto* text = reinterpret_cast<const wchar_t*>(bytes.data());
      const ::DWORD units = ::ExpandEnvironmentStringsW(text, nullptr, 0);
      if (units == 0) return static_cast<LONG>(::GetLastError());
      std::vector<wchar_t> expanded(units);
      const ::DWORD written = ::ExpandEnvironmentStringsW(text, expanded.data(), units);
      if (written == 0 || written > units) return ERROR_MORE_DATA;
      expanded.resize(written);  // terminator included
      bytes.assign(reinterpret_cast<const BYTE*>(expanded.data()),
                   reinterpret_cast<const BYTE*>(expanded.data() + expanded.size()));
      storedType = REG_SZ;
    }
    if (type != nullptr) *type = storedType;
    return Deliver(bytes.data(), bytes.size(), data, size);
  } catch (...) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

}  // namespace pemu
