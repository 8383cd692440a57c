// Kept apart from the text parser so that the parser links without a registry backend.
#include <new>

#include "http/proxy_setting.h"
#include "platform/registry.h"
#include "platform/utf_text.h"

namespace pemu {
namespace {

class KeyHolder {
 public:
  KeyHolder() = default;
  ~KeyHolder() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  KeyHolder(const KeyHolder&) = delete;
  KeyHolder& operator=(const KeyHolder&) = delete;
  HKEY* Out() { return &key_; }
  HKEY Get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

}  // namespace

bool ReadProxyServerSetting(std::u16string* host, std::uint16_t* port) {
  host->clear();
  *port = 0;
  KeyHolder key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER,
                    u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", 0,
                    KEY_READ, key.Out()) != ERROR_SUCCESS) {
    return false;
  }
  char16_t text[kProxyServerCapacity];
  DWORD type = REG_NONE;
  DWORD size = sizeof text;
  if (RegQueryValueExW(key.Get(), u"ProxyServer", nullptr, &type,
                       reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS) {
    return false;
  }
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  if (size < sizeof(char16_t) || size % sizeof(char16_t) != 0 || size > sizeof text) return false;
  const std::size_t units = size / sizeof(char16_t);
  if (text[units - 1] != 0) return false;
  return ParseProxyServerSetting(text, TextLength(text), host, port);
}

}  // namespace pemu
