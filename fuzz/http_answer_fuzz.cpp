// The whole exchange over a socket preloaded with the fuzzer's bytes as the server's answer.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "http/http_client.h"

namespace {

const unsigned char* gData = nullptr;
std::size_t gLeft = 0;

// Connects nowhere; every read hands out the next few preloaded bytes, then the close.
class PreloadedSocket {
 public:
  // Nothing here waits, so the bound of the whole exchange has nothing to cut short.
  static constexpr std::uint32_t kExchangeBoundMs = pemu::ZEvtSyncSocket::kExchangeBoundMs;
  void LimitFor(std::uint32_t) noexcept {}

  bool Connect(const char16_t*, std::uint16_t, std::uint32_t) noexcept {
    open_ = true;
    return true;
  }
  bool Write(const void*, std::size_t, std::uint32_t) noexcept { return open_; }
  bool Read(void* buffer, std::size_t capacity, std::size_t* received, std::uint32_t) noexcept {
    if (!open_) return false;
    // Vary the piece size with the data so boundaries fall everywhere.
    std::size_t n = gLeft == 0 ? 0 : 1 + gData[0] % 97;
    if (n > gLeft) n = gLeft;
    if (n > capacity) n = capacity;
    std::memcpy(buffer, gData, n);
    gData += n;
    gLeft -= n;
    *received = n;
    return true;
  }
  void Close() noexcept { open_ = false; }
  bool IsOpen() const noexcept { return open_; }
  // Bytes still preloaded are bytes the server sent unasked.
  bool IsIdle() const noexcept { return open_ && gLeft == 0; }
  // Nothing is queued to be sent: every write above is taken at once.
  void SendAtOnce() noexcept {}

 private:
  bool open_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  gData = data;
  gLeft = size;
  pemu::CUrl url;
  url.Parse(u"http://svc.test/pemu.asmx", 25);
  static const unsigned char body[] = "<q/>";
  pemu::HttpRequestSpec request{};
  request.method = u"POST";
  request.contentType = u"text/xml; charset=utf-8";
  request.bodyLength = 4;
  request.flags = pemu::FOLLOW_REDIRECTS | pemu::CHECK_STATUS | pemu::SEND_IN_BLOCKS;
  request.timeoutMs = 10;
  request.sendBlockSize = 4096;
  request.readBlockSize = 4096;
  request.port = 80;
  request.body = body;
  pemu::CAtlHttpClientT<PreloadedSocket> client;
  client.ExchangeRequest(url, request);
  std::u16string value;
  client.GetHeader(u"Location", &value);
  if (client.GetBodyLength() > 0 && client.GetBody() == nullptr) __builtin_trap();
  return 0;
}
