// The user's proxy setting texts over arbitrary UTF-16 units: the "ProxyServer" value as
// the registry reader takes it apart (the http entry of a per-protocol list, then its
// address), and, split at the first NUL unit, a "ProxyOverride" list against a host.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "http/proxy_lists.h"
#include "http/proxy_setting.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<char16_t> text(size / 2);
  if (!text.empty()) std::memcpy(text.data(), data, text.size() * 2);
  const std::u16string_view value(text.data(), text.size());

  std::u16string_view address;
  if (pemu::SelectHttpProxyAddress(value, &address)) {
    // The address is a piece of the value, never of anything beyond it.
    if (!address.empty() &&
        (address.data() < value.data() || address.data() + address.size() > value.data() + value.size())) {
      __builtin_trap();
    }
    if (value.find(u'=') == std::u16string_view::npos && address != value) __builtin_trap();
    std::u16string host;
    std::uint16_t port = 0;
    const bool adopted = pemu::ParseProxyServerSetting(address.data(), address.size(), &host, &port);
    if (!adopted && (!host.empty() || port != 0)) __builtin_trap();
    if (adopted && host.empty()) __builtin_trap();
  } else if (!address.empty()) {
    __builtin_trap();
  }

  const std::size_t nul = value.find(u'\0');
  if (nul != std::u16string_view::npos) {
    const std::u16string_view list = value.substr(0, nul);
    const std::u16string_view host = value.substr(nul + 1);
    pemu::BypassesProxy(list, host);
    // A "*" entry takes every host, whatever comes before it; no list takes none.
    if (!host.empty() && !pemu::BypassesProxy(std::u16string(list) + u";*", host)) __builtin_trap();
    if (pemu::BypassesProxy(std::u16string_view(), host)) __builtin_trap();
  }
  return 0;
}
