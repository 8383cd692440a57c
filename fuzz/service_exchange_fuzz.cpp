// One GetProductUpdate call of the update service proxy over a socket preloaded with the
// fuzzer's bytes as the server's answers: the HTTP status picks the answer reader (200),
// nothing (202), the fault reader (500) or a failure, each reading the body through the
// production answer stream. An input that starts with "proxy=" takes the rest of its
// first line as the user's ProxyServer setting (and a "bypass=" line after it as the
// ProxyOverride list), adopted as the query adopts it.
// Afterwards the outcome and the client state agree, and no string or reader lives on.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/bstr.h"
#include "platform/com.h"
#include "platform/test_seams.h"
#include "preloaded_socket.h"
#include "registry_scratch.h"
#include "service/client_state.h"
#include "service/pemu_proxy.h"

using namespace pemu;

namespace {

using FuzzProxy = CpemuT<CSoapSocketClientT<fuzz::PreloadedSocket>>;

void Check(bool holds) {
  if (!holds) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::RegistryScratch registry;
  const bool proxied = registry.TakeProxyLines(data, size);
  fuzz::PreloadedSocket::Preload(data, size);
  CoInitialize(nullptr);
  {
    FuzzProxy proxy;
    if (proxied) proxy.AdoptProxySetting();
    CBstrHolder id(SysAllocString(u"ABC-123"));
    CBstrHolder version(SysAllocString(u"01.04.00"));
    // A failure leaves the caller's record as it was.
    BSTR marker = SysAllocString(u"untouched");
    GetProductUpdateResult result{true, marker, nullptr, nullptr};
    const HRESULT hr = proxy.GetProductUpdate(id.Get(), version.Get(), 0, &result);
    const int state = proxy.GetClientState();
    if (hr == S_OK) {
      Check(state == CLIENT_OK);
      SysFreeString(result.ProductVersion);
      SysFreeString(result.PrimaryURL);
      SysFreeString(result.SecondaryURL);
    } else {
      Check(result.Available && result.ProductVersion == marker && result.PrimaryURL == nullptr);
      Check(state != CLIENT_OK);
      const int faultClass = proxy.GetFault().faultClass;
      Check(faultClass == 0 || faultClass == 100 || faultClass == 200 || faultClass == 300 ||
            faultClass == 400);
      // Only a 500 answer is read as a fault.
      if (faultClass != 0) Check(state == CLIENT_SOAP_FAULT || state == CLIENT_FAULT_UNREADABLE);
    }
    SysFreeString(marker);
  }
  CoUninitialize();
  Check(LiveBstrCount() == 0 && LiveXmlReaderCount() == 0);
  return 0;
}
