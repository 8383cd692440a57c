// The connection routes of the test builds (test_seams.h).
#include <atomic>
#include <cstring>

#include "platform/seam_points.h"
#include "platform/test_seams.h"

#if !PEMU_TEST_SEAMS
#error "built into test builds only"
#endif

namespace pemu::platform::socket_route {
namespace {
struct Entry {
  char host[kMaxRouteName + 1];
  std::uint16_t port;
  std::uint16_t to;
};
Entry gRoutes[kMaxRoutes];
// Published after the entry it counts is written; read before the entries.
std::atomic<int> gCount{0};
}  // namespace

bool Route(const char* host, std::uint16_t port, std::uint16_t loopbackPort) noexcept {
  const int n = gCount.load(std::memory_order_relaxed);
  const std::size_t length = std::strlen(host);
  if (n == kMaxRoutes || length > static_cast<std::size_t>(kMaxRouteName)) return false;
  Entry& e = gRoutes[n];
  std::memcpy(e.host, host, length + 1);
  e.port = port;
  e.to = loopbackPort;
  gCount.store(n + 1, std::memory_order_release);
  return true;
}

// The entries keep their old contents; the next Route overwrites them from index 0.
void ClearRoutes() noexcept { gCount.store(0, std::memory_order_release); }

void Apply(const char** host, std::uint16_t* port) noexcept {
  const int n = gCount.load(std::memory_order_acquire);
  for (int i = 0; i < n; ++i) {
    // The first match wins, so a second route for the same host and port is never reached until
    // the table is cleared.
    if (gRoutes[i].port == *port && std::strcmp(gRoutes[i].host, *host) == 0) {
      *host = "127.0.0.1";
      *port = gRoutes[i].to;
      return;
    }
  }
}

}  // namespace pemu::platform::socket_route
