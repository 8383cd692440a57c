// The "ProxyServer" text parser over arbitrary UTF-16 units.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "http/proxy_setting.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<char16_t> text(size / 2);
  if (!text.empty()) std::memcpy(text.data(), data, text.size() * 2);
  std::u16string host;
  std::uint16_t port = 0;
  const bool adopted = pemu::ParseProxyServerSetting(text.data(), text.size(), &host, &port);
  if (!adopted && (!host.empty() || port != 0)) __builtin_trap();
  if (adopted && host.empty()) __builtin_trap();
  return 0;
}
