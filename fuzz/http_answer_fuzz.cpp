// The whole exchange over a socket preloaded with the fuzzer's bytes as the server's
// answers (redirects followed, interim answers passed over). An input that starts with
// "proxy=" takes the rest of its first line as the user's ProxyServer setting (and a
// "bypass=" line after it as the ProxyOverride list), so the exchange also runs through the
// proxy setting: adopted or refused, absolute-form request lines, hosts that bypass it,
// and the connection kept or dropped across redirects.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "http/http_client.h"
#include "preloaded_socket.h"
#include "registry_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static pemu::fuzz::RegistryScratch registry;
  const bool proxied = registry.TakeProxyLines(data, size);
  pemu::fuzz::PreloadedSocket::Preload(data, size);
  pemu::CUrl url;
  url.Parse(u"http://svc.test/pemu.asmx", 25);
  static const unsigned char body[] = "<q/>";
  pemu::HttpRequestSpec request{};
  request.method = u"POST";
  request.contentType = u"text/xml; charset=utf-8";
  request.bodyLength = 4;
  request.flags = pemu::FOLLOW_REDIRECTS | pemu::CHECK_STATUS | pemu::SEND_IN_BLOCKS;
  request.timeoutMs = 10;
  request.sendBlockSize = 3;  // the body leaves in two writes
  request.readBlockSize = 4096;
  request.port = 80;
  request.body = body;
  pemu::CAtlHttpClientT<pemu::fuzz::PreloadedSocket> client;
  // An adopted setting has a host (its port may be 0, and connecting then fails).
  if (proxied && client.AdoptProxySetting() && client.GetProxyHost().empty()) __builtin_trap();
  client.ExchangeRequest(url, request);
  std::u16string value;
  client.GetHeader(u"Location", &value);
  client.GetTrailer(u"X", &value);
  if (client.GetBodyLength() > 0 && client.GetBody() == nullptr) __builtin_trap();
  if (client.GetBodyLength() > pemu::HttpAnswerReader::kMaxBody) __builtin_trap();
  return 0;
}
