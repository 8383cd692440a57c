#include "query/installed_software_record.h"

#include <cstddef>

#include "platform/alloc_hook.h"
#include "platform/registry.h"

namespace pemu {
namespace {

constexpr char16_t kPrefix[] = u"SOFTWARE\\Tarnwell Tech\\Software Installed\\";
constexpr char16_t kSuffix[] = u"\\1033";
constexpr std::size_t kPrefixLength = sizeof kPrefix / sizeof kPrefix[0] - 1;
constexpr std::size_t kSuffixLength = sizeof kSuffix / sizeof kSuffix[0] - 1;

// The registry takes a key path of at most this many units and silently cuts a longer one,
// which could then name another application's record.
constexpr std::size_t kKeyPathLimit = 32766;
constexpr std::size_t kApplicationLimit = kKeyPathLimit - kPrefixLength - kSuffixLength;

// The key path, on the heap for the time of the two reads.
class CKeyPath {
 public:
  CKeyPath() noexcept = default;
  ~CKeyPath() { HookedFree(text_); }
  CKeyPath(const CKeyPath&) = delete;
  CKeyPath& operator=(const CKeyPath&) = delete;

  // E_FAIL for a name that would make the path too long; E_OUTOFMEMORY.
  HRESULT Build(const char16_t* application) noexcept {
    std::size_t length = 0;
    while (application[length] != 0) {
      if (++length > kApplicationLimit) return E_FAIL;
    }
    const std::size_t total = kPrefixLength + length + kSuffixLength;
    text_ = static_cast<char16_t*>(HookedMalloc((total + 1) * sizeof(char16_t)));
    if (text_ == nullptr) return E_OUTOFMEMORY;
    char16_t* out = text_;
    for (std::size_t i = 0; i < kPrefixLength; ++i) *out++ = kPrefix[i];
    for (std::size_t i = 0; i < length; ++i) *out++ = application[i];
    for (std::size_t i = 0; i < kSuffixLength; ++i) *out++ = kSuffix[i];
    *out = 0;
    return S_OK;
  }
  const char16_t* Get() const noexcept { return text_; }

 private:
  char16_t* text_ = nullptr;
};

// Reads one string value into `area`; text only when it is a string that was delivered
// with its terminator inside the bytes read.
template <std::size_t N>
bool ReadString(RegistryValueReader readValue, HKEY root, const char16_t* keyPath,
                const char16_t* name, char16_t (&area)[N]) noexcept {
  DWORD type = REG_SZ;
  DWORD size = static_cast<DWORD>(sizeof area);
  if (readValue(root, keyPath, name, &type, area, &size) != ERROR_SUCCESS) return false;
  if (type != REG_SZ || size > sizeof area || size < sizeof(char16_t)) return false;
  const std::size_t units = size / sizeof(char16_t);
  for (std::size_t i = 0; i < units; ++i) {
    if (area[i] == 0) return true;
  }
  return false;
}

class CKeyHolder {
 public:
  CKeyHolder() noexcept = default;
  ~CKeyHolder() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  CKeyHolder(const CKeyHolder&) = delete;
  CKeyHolder& operator=(const CKeyHolder&) = delete;
  HKEY* Receive() noexcept { return &key_; }
  HKEY Get() const noexcept { return key_; }

 private:
  HKEY key_ = nullptr;
};

// Both values of the record below `root`\`keyPath`, "Version" only after "SoftwareID".
HRESULT ReadBothValues(RegistryValueReader readValue, HKEY root, const char16_t* keyPath,
                       char16_t (&productId)[130], char16_t (&version)[10]) noexcept {
  char16_t id[130] = {};
  if (!ReadString(readValue, root, keyPath, u"SoftwareID", id)) return E_FAIL;
  char16_t raw[10] = {};
  if (!ReadString(readValue, root, keyPath, u"Version", raw)) return E_FAIL;
  for (std::size_t i = 0; i < 130; ++i) productId[i] = id[i];
  for (std::size_t i = 0; i < 10; ++i) version[i] = raw[i];
  return S_OK;
}

}  // namespace

HRESULT ReadInstalledSoftwareRecord(const char16_t* application, char16_t (&productId)[130],
                                    char16_t (&version)[10]) noexcept {
  if (application == nullptr) return E_POINTER;
  CKeyPath path;
  const HRESULT built = path.Build(application);
  if (built != S_OK) return built;
  // The key is opened once and both values are read below it, so the machine's store is
  // looked up once per query rather than once per value. The reads keep the shell read's
  // rules (an expandable string is delivered expanded). The first view that holds the key
  // holds the record: a broken record there is not mended from another installer's.
  for (const REGSAM view : kInstallerViews) {
    CKeyHolder key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.Get(), 0, KEY_READ | view, key.Receive()) == ERROR_SUCCESS) {
      return ReadBothValues(&SHGetValueW, key.Get(), nullptr, productId, version);
    }
  }
  return E_FAIL;
}

HRESULT ReadInstalledSoftwareRecord(const char16_t* application, char16_t (&productId)[130],
                                    char16_t (&version)[10], RegistryValueReader readValue) noexcept {
  if (application == nullptr || readValue == nullptr) return E_POINTER;
  CKeyPath path;
  const HRESULT built = path.Build(application);
  if (built != S_OK) return built;
  return ReadBothValues(readValue, HKEY_LOCAL_MACHINE, path.Get(), productId, version);
}

}  // namespace pemu
