// The registry stand-in: read-only keys over export files, one per root. HKEY_LOCAL_MACHINE
// comes from $PEMUUTIL_HKLM_FILE (default /etc/pemuutil/hklm.reg), HKEY_CURRENT_USER from
// $PEMUUTIL_HKCU_FILE (default $XDG_CONFIG_HOME/pemuutil/hkcu.reg, else
// ~/.config/pemuutil/hkcu.reg). Files are read afresh on every open; nothing is cached.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/posix/file_read.h"
#include "platform/posix/reg_file.h"
#include "platform/posix/text_file.h"
#include "platform/registry.h"
#include "platform/registry_string.h"
#include "platform/utf_text.h"

namespace pemu {

// An open key: a snapshot of its values, taken when it was opened.
struct HKEY__ {
  HKEY root;
  std::u16string path;
  std::vector<posix::RegValue> values;
  HKEY__* next = nullptr;  // the next open key
};

namespace {

constexpr std::size_t kFileLimit = 16u * 1024u * 1024u;

// Open keys, owned by this list (a query holds one or two at a time); a handle is valid
// while it is in the list. Guarded by gKeysLock.
std::mutex gKeysLock;
HKEY__* gOpenKeys = nullptr;

HKEY__* FindOpen(HKEY key) noexcept {
  for (HKEY__* k = gOpenKeys; k != nullptr; k = k->next) {
    if (k == key) return k;
  }
  return nullptr;
}

void AddOpen(std::unique_ptr<HKEY__> key) noexcept {
  key->next = gOpenKeys;
  gOpenKeys = key.release();
}

std::unique_ptr<HKEY__> TakeOpen(HKEY key) noexcept {
  for (HKEY__** at = &gOpenKeys; *at != nullptr; at = &(*at)->next) {
    if (*at == key) {
      HKEY__* taken = *at;
      *at = taken->next;
      return std::unique_ptr<HKEY__>(taken);
    }
  }
  return nullptr;
}

// The root's file: the one its variable names, else its default place, built in `storage`;
// null when there is none.
const char* RootFile(HKEY root, std::string& storage) {
  const auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
  };
  if (root == HKEY_LOCAL_MACHINE) {
    const char* file = set("PEMUUTIL_HKLM_FILE");
    return file != nullptr ? file : "/etc/pemuutil/hklm.reg";
  }
  if (const char* file = set("PEMUUTIL_HKCU_FILE")) return file;
  // A relative XDG_CONFIG_HOME is ignored, as the base-directory rules say: it would name a
  // file below whatever folder the host happens to run in.
  const char* config = set("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') {
    storage = std::string(config) + "/pemuutil/hkcu.reg";
  } else if (const char* home = set("HOME")) {
    storage = std::string(home) + "/.config/pemuutil/hkcu.reg";
  } else {
    return nullptr;
  }
  return storage.c_str();
}

std::u16string_view RootName(HKEY root) noexcept {
  return root == HKEY_LOCAL_MACHINE ? std::u16string_view(u"HKEY_LOCAL_MACHINE")
                                    : std::u16string_view(u"HKEY_CURRENT_USER");
}

// Opens `subKey` below a predefined root or an open key; the caller holds no lock.
LONG Open(HKEY root, const char16_t* subKey, std::unique_ptr<HKEY__>& key) {
  auto opened = std::make_unique<HKEY__>();
  if (root == HKEY_LOCAL_MACHINE || root == HKEY_CURRENT_USER) {
    opened->root = root;
  } else {
    std::lock_guard<std::mutex> lock(gKeysLock);
    HKEY__* found = FindOpen(root);
    if (found == nullptr) return ERROR_INVALID_HANDLE;
    opened->root = found->root;
    opened->path = found->path;
  }
  std::u16string_view sub(subKey, TextLength(subKey));
  if (!sub.empty() && sub.back() == u'\\') sub.remove_suffix(1);  // as Windows allows
  if (!sub.empty()) {
    if (!opened->path.empty()) opened->path.push_back(u'\\');
    opened->path.append(sub);
  }
  std::vector<unsigned char> bytes;
  // A missing, unreadable or malformed file is an empty root.
  std::string storage;
  if (posix::ReadWholeFile(RootFile(opened->root, storage), kFileLimit, bytes) != posix::FileRead::Ok)
    bytes.clear();
  if (!posix::ReadRegKey(bytes.data(), bytes.size(), RootName(opened->root), opened->path, opened->values))
    return ERROR_FILE_NOT_FOUND;
  key = std::move(opened);
  return ERROR_SUCCESS;
}

const posix::RegValue* FindValue(const HKEY__& key, const char16_t* name) noexcept {
  const std::u16string_view wanted(name, TextLength(name));
  for (const posix::RegValue& value : key.values) {
    if (EqualsNoCase(value.name, wanted)) return &value;
  }
  return nullptr;
}

// Delivers `bytes` with Windows' rules: sizes in bytes, and an area too small is left
// untouched with ERROR_MORE_DATA and the size needed.
LONG Deliver(const std::uint8_t* bytes, std::size_t count, void* data, DWORD* size) noexcept {
  if (count > 0xFFFFFFFFu) return ERROR_NOT_ENOUGH_MEMORY;
  if (data == nullptr) {
    if (size != nullptr) *size = static_cast<DWORD>(count);
    return ERROR_SUCCESS;
  }
  if (size == nullptr) return ERROR_INVALID_PARAMETER;
  if (*size < count) {
    *size = static_cast<DWORD>(count);
    return ERROR_MORE_DATA;
  }
  if (count > 0) std::memcpy(data, bytes, count);
  *size = static_cast<DWORD>(count);
  return ERROR_SUCCESS;
}

// %NAME% references replaced from the environment; an unknown %NAME%, or a lone '%', stays.
bool Expand(std::u16string_view text, std::u16string& out) {
  out.clear();
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t open = text.find(u'%', i);
    if (open == std::u16string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, open - i));
    const std::size_t close = text.find(u'%', open + 1);
    if (close == std::u16string_view::npos) {
      out.append(text.substr(open));
      break;
    }
    const std::u16string_view name = text.substr(open + 1, close - open - 1);
    std::string name8;
    const char* value = nullptr;
    if (!name.empty() && AppendUtf8FromUtf16(name8, name.data(), name.size(), OnMalformed::kRefuse) &&
        name8.find('=') == std::string::npos) {
      value = std::getenv(name8.c_str());
    }
    if (value != nullptr) {
      AppendUtf16FromUtf8(out, value, std::strlen(value), OnMalformed::kReplace);
      i = close + 1;
    } else {
      // Not a reference: kept whole, closing '%' included, and the text goes on after it,
      // as ExpandEnvironmentStringsW does.
      out.append(text.substr(open, close - open + 1));
      i = close + 1;
    }
  }
  return true;
}

// The shell read's delivery: strings terminated, also when stored without their NUL, and
// an expandable string expanded and called a string. Throws only std::bad_alloc.
LONG DeliverAsShell(const posix::RegValue& value, DWORD* type, void* data, DWORD* size) {
  DWORD storedType = value.type;
  const std::vector<std::uint8_t>& stored = value.data;
  const bool terminated = stored.size() >= 2 && stored.size() % 2 == 0 &&
                          stored[stored.size() - 1] == 0 && stored[stored.size() - 2] == 0;
  if (storedType != REG_EXPAND_SZ && (storedType != REG_SZ || terminated)) {
    if (type != nullptr) *type = storedType;
    return Deliver(stored.data(), stored.size(), data, size);
  }
  std::vector<std::uint8_t> bytes = stored;
  if (storedType == REG_SZ || storedType == REG_EXPAND_SZ) {
    TerminateStoredString(bytes);
  }
  if (storedType == REG_EXPAND_SZ) {
    // Terminated above, so the pairs are whole and the text ends at its first NUL.
    std::u16string text;
    posix::AppendUtf16FromLittleEndian(text, bytes.data(), bytes.size(), OnMalformed::kReplace);
    text.resize(TextLength(text.c_str()));
    std::u16string expanded;
    Expand(text, expanded);
    bytes.clear();
    posix::AppendLittleEndian(bytes, expanded);
    bytes.push_back(0);
    bytes.push_back(0);
    storedType = REG_SZ;
  }
  if (type != nullptr) *type = storedType;
  return Deliver(bytes.data(), bytes.size(), data, size);
}

}  // namespace

LONG RegOpenKeyExW(HKEY root, const char16_t* subKey, DWORD /*options*/, REGSAM /*access*/,
                   HKEY* result) noexcept {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  try {
    std::unique_ptr<HKEY__> key;
    const LONG status = Open(root, subKey, key);
    if (status != ERROR_SUCCESS) return status;
    std::lock_guard<std::mutex> lock(gKeysLock);
    HKEY handle = key.get();
    AddOpen(std::move(key));
    *result = handle;
    return ERROR_SUCCESS;
  } catch (...) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

LONG RegQueryValueExW(HKEY key, const char16_t* valueName, DWORD* reserved, DWORD* type,
                      BYTE* data, DWORD* size) noexcept {
  if (reserved != nullptr) return ERROR_INVALID_PARAMETER;
  if (data != nullptr && size == nullptr) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> lock(gKeysLock);
  HKEY__* found = FindOpen(key);
  if (found == nullptr) return ERROR_INVALID_HANDLE;
  const posix::RegValue* value = FindValue(*found, valueName);
  if (value == nullptr) return ERROR_FILE_NOT_FOUND;
  if (type != nullptr) *type = value->type;
  const DWORD area = size != nullptr ? *size : 0;
  const LONG status = Deliver(value->data.data(), value->data.size(), data, size);
  // As on Windows: a string stored without its terminator gets one after the data when the
  // area has room for it, not counted in the size.
  const std::vector<std::uint8_t>& bytes = value->data;
  const bool isString = value->type == REG_SZ || value->type == REG_EXPAND_SZ || value->type == REG_MULTI_SZ;
  if (status == ERROR_SUCCESS && data != nullptr && isString && bytes.size() % 2 == 0 &&
      (bytes.empty() || bytes[bytes.size() - 1] != 0 || bytes[bytes.size() - 2] != 0) &&
      area - bytes.size() >= sizeof(char16_t)) {
    data[bytes.size()] = 0;
    data[bytes.size() + 1] = 0;
  }
  return status;
}

LONG RegCloseKey(HKEY key) noexcept {
  if (key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER) return ERROR_SUCCESS;
  std::unique_ptr<HKEY__> closing;  // destroyed after the lock is released
  std::lock_guard<std::mutex> lock(gKeysLock);
  closing = TakeOpen(key);
  return closing != nullptr ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG SHGetValueW(HKEY root, const char16_t* subKey, const char16_t* valueName, DWORD* type,
                 void* data, DWORD* size) noexcept {
  if (data != nullptr && size == nullptr) return ERROR_INVALID_PARAMETER;
  try {
    // An open key with no subkey reads its own snapshot, as RegQueryValueExW does: the store
    // is not read again for each value of a key already open.
    if (root != HKEY_LOCAL_MACHINE && root != HKEY_CURRENT_USER && (subKey == nullptr || *subKey == 0)) {
      std::lock_guard<std::mutex> lock(gKeysLock);
      HKEY__* found = FindOpen(root);
      if (found == nullptr) return ERROR_INVALID_HANDLE;
      const posix::RegValue* value = FindValue(*found, valueName);
      if (value == nullptr) return ERROR_FILE_NOT_FOUND;
      return DeliverAsShell(*value, type, data, size);
    }
    std::unique_ptr<HKEY__> key;
    const LONG status = Open(root, subKey, key);
    if (status != ERROR_SUCCESS) return status;
    const posix::RegValue* value = FindValue(*key, valueName);
    if (value == nullptr) return ERROR_FILE_NOT_FOUND;
    return DeliverAsShell(*value, type, data, size);
  } catch (...) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

}  // namespace pemu
