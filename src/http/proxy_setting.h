// The current user's proxy server setting: the text of the "ProxyServer" value taken apart,
// and the setting read from the registry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pemu {

// Units of the area the value is read into, terminator included.
inline constexpr std::size_t kProxyServerCapacity = 2085;
// Longest host taken from the host:port form.
inline constexpr std::size_t kProxyHostMax = 32;

// Takes `length` units of `text` apart: "host:port" (the port is the decimal number at the
// start of the text after the first colon, 0 when there is none), "[IPv6 literal]" with an
// optional ":port" (read as a URL's authority is, port 80 when none is named), or a URL
// "scheme://host[:port]" of one of the schemes ftp, gopher, http, https, file, news,
// mailto, socks (any case), whose port defaults to the scheme's; a bracketed IPv6 host is
// kept with its brackets. True when a host and port were found; otherwise `host` is
// emptied and `port` set to 0. A per-protocol list ("http=a:1;https=b:2") is taken apart
// before this, by SelectHttpProxyAddress (proxy_lists.h), which hands over one address.
bool ParseProxyServerSetting(const char16_t* text, std::size_t length, std::u16string* host,
                             std::uint16_t* port);

// Units of "ProxyOverride" read, terminator included; a longer list is not read, and every
// host then goes through the proxy server.
inline constexpr std::size_t kProxyOverrideCapacity = 16384;

// Reads the setting under HKEY_CURRENT_USER "...\Internet Settings":
// - "ProxyEnable": a REG_DWORD of 0 means a direct connection, and nothing else is read;
//   any other number, a value of another type or none leaves "ProxyServer" in use;
// - "ProxyServer" (REG_SZ or REG_EXPAND_SZ as stored, ending in a NUL, at most
//   kProxyServerCapacity units): its http address (SelectHttpProxyAddress) parsed;
// - "ProxyOverride" (REG_SZ or REG_EXPAND_SZ as stored), once a server was adopted: the
//   list of hosts reached directly (BypassesProxy) into `bypass`, empty when there is none.
// False when no proxy server was adopted; `host`, `port` and `bypass` are then empty.
bool ReadProxyServerSetting(std::u16string* host, std::uint16_t* port, std::u16string* bypass);

}  // namespace pemu
