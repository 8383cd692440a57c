// The checks a query makes on what the registry holds, over a registry file of arbitrary
// bytes: the installed-software record of application "A" (SoftwareID and Version, each
// bounded by its area, a string ending in its terminator) with its version then brought
// into the service's form, and the user's proxy setting (ProxyEnable, ProxyServer with its
// per-protocol list, ProxyOverride) taken apart.
#include <cstddef>
#include <cstdint>
#include <string>

#include "http/proxy_setting.h"
#include "query/installed_software_record.h"
#include "query/normalize_version.h"
#include "registry_scratch.h"

using namespace pemu;

namespace {

void Check(bool holds) {
  if (!holds) __builtin_trap();
}

template <std::size_t N>
bool Terminated(const char16_t (&text)[N]) {
  for (char16_t c : text) {
    if (c == 0) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::RegistryScratch registry;
  registry.Write(data, size);

  char16_t productId[130];
  char16_t version[10];
  for (char16_t& c : productId) c = u'#';
  for (char16_t& c : version) c = u'#';
  const HRESULT hr = ReadInstalledSoftwareRecord(u"A", productId, version);
  if (hr == S_OK) {
    Check(Terminated(productId) && Terminated(version));
    char16_t normalized[20];
    if (NormalizeVersion(version, normalized) == S_OK) Check(Terminated(normalized));
  } else {
    Check(hr == E_FAIL || hr == E_OUTOFMEMORY);
    Check(productId[0] == u'#' && version[0] == u'#');
  }

  std::u16string host;
  std::u16string bypass;
  std::uint16_t port = 1;
  if (ReadProxyServerSetting(&host, &port, &bypass)) {
    Check(!host.empty() && bypass.size() < kProxyOverrideCapacity);
  } else {
    Check(host.empty() && port == 0 && bypass.empty());
  }
  return 0;
}
