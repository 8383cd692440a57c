// Test builds only: connections to a named host and port are sent to a loopback port
// instead, so that a test can let the library connect under the service's own host name
// (which never resolves) and the names of proxy servers, and see which one it chose. The
// shipped build has no routes: the backends' call costs nothing there.
#pragma once

#include <cstdint>

namespace pemu::platform::socket_route {

#if PEMU_TEST_SEAMS
// At most kMaxRoutes routes, process-wide; set and cleared while no connection is being
// made. A name is compared exactly, as the backend receives it (UTF-8, no brackets).
inline constexpr int kMaxRoutes = 8;
inline constexpr int kMaxRouteName = 63;
// False when the table is full or the name too long.
bool Route(const char* host, std::uint16_t port, std::uint16_t loopbackPort) noexcept;
void ClearRoutes() noexcept;
// Asked by the backends before the name is looked up: a routed host and port become
// 127.0.0.1 and the loopback port.
void Apply(const char** host, std::uint16_t* port) noexcept;

class ScopedRoutes {
 public:
  ScopedRoutes() noexcept { ClearRoutes(); }
  ~ScopedRoutes() { ClearRoutes(); }
  ScopedRoutes(const ScopedRoutes&) = delete;
  ScopedRoutes& operator=(const ScopedRoutes&) = delete;
};
#else
inline void Apply(const char**, std::uint16_t*) noexcept {}
#endif

}  // namespace pemu::platform::socket_route
