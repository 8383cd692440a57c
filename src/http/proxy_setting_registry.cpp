// Kept apart from the text parser so that the parser links without a registry backend.
#include <new>
#include <string_view>

#include "http/proxy_lists.h"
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

// "ProxyEnable" holding the number 0: the user switched the proxy server off.
bool ProxySwitchedOff(HKEY key) {
  DWORD value = 1;
  DWORD type = REG_NONE;
  DWORD size = sizeof value;
  return RegQueryValueExW(key, u"ProxyEnable", nullptr, &type, reinterpret_cast<BYTE*>(&value),
                          &size) == ERROR_SUCCESS &&
         type == REG_DWORD && size == sizeof value && value == 0;
}

// "ProxyOverride" as text, up to its first NUL; empty when missing, of another type or
// longer than kProxyOverrideCapacity units.
void ReadBypassList(HKEY key, std::u16string* bypass) {
  bypass->clear();
  DWORD type = REG_NONE;
  DWORD size = 0;
  if (RegQueryValueExW(key, u"ProxyOverride", nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ) || size < sizeof(char16_t) ||
      size > kProxyOverrideCapacity * sizeof(char16_t)) {
    return;
  }
  // One unit more than the value, so the text always ends in a NUL of ours.
  bypass->assign(size / sizeof(char16_t) + 1, u'\0');
  DWORD got = size;
  if (RegQueryValueExW(key, u"ProxyOverride", nullptr, &type,
                       reinterpret_cast<BYTE*>(bypass->data()), &got) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ) || got > size) {
    bypass->clear();
    return;
  }
  bypass->resize(TextLength(bypass->c_str()));
}

}  // namespace

bool ReadProxyServerSetting(std::u16string* host, std::uint16_t* port, std::u16string* bypass) {
  host->clear();
  *port = 0;
  bypass->clear();
  KeyHolder key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER,
                    u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", 0,
                    KEY_READ, key.Out()) != ERROR_SUCCESS) {
    return false;
  }
  if (ProxySwitchedOff(key.Get())) return false;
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
  std::u16string_view address;
  if (!SelectHttpProxyAddress(std::u16string_view(text, TextLength(text)), &address) ||
      !ParseProxyServerSetting(address.data(), address.size(), host, port)) {
    return false;
  }
  ReadBypassList(key.Get(), bypass);
  return true;
}

}  // namespace pemu
