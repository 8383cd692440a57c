// The two lists the user's proxy setting may hold: the per-protocol "ProxyServer" list
// ("http=a:8080;https=b:8443") and the "ProxyOverride" list of hosts reached without the
// proxy server. Both read only the units they are given and allocate nothing.
#pragma once

#include <string_view>

namespace pemu {

// The part of a "ProxyServer" value that names the proxy server for http requests. A value
// without '=' names one server for every protocol and is returned whole, unchanged. A value
// with '=' is a list of "scheme=address" entries separated by ';': blanks around entries,
// schemes and addresses are passed over, empty entries and entries without '=' are
// skipped, and the address of the first entry whose scheme is "http" (any case) is
// returned. False when the list has no http entry: no proxy server for http.
bool SelectHttpProxyAddress(std::u16string_view value, std::u16string_view* address) noexcept;

// True when `host` is to be reached without the proxy server: it matches an entry of the
// "ProxyOverride" list, whose entries are separated by ';' with blanks around them passed
// over. "<local>" matches a host name without a dot (never an IPv6 literal); any other entry
// matches the whole host without regard to case, each '*' standing for any run of
// characters, none included. An IPv6 literal ("[::1]", as URLs write it) is matched with
// its brackets and without, so "[::1]" and "::1" both name it.
bool BypassesProxy(std::u16string_view list, std::u16string_view host) noexcept;

}  // namespace pemu
