// A socket for tests that sends every connection to a loopback port chosen by host name
// and port, so an exchange can name any host (a proxy server, a redirect's new host) and
// still reach a scripted server. It records each Connect and can fail its Nth operation.
// Header-only, so that test support needs no link to the HTTP library.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include "http/sync_socket.h"

namespace pemu::test {

class RoutedSocket : public ZEvtSyncSocket {
 public:
  using Target = std::pair<std::u16string, std::uint16_t>;
  struct State {
    std::map<Target, std::uint16_t> routes;  // named host and port -> loopback port
    std::vector<Target> connects;            // every Connect, in order
    long failAt = -1;  // index of the operation (connect, write, read) that fails
    long operations = 0;
    int settleMs = 0;  // a pause before each look at a kept connection, as a slow client has
  };
  static State& Shared() {
    static State state;
    return state;
  }
  static void ResetAll() { Shared() = State{}; }
  static void Route(const std::u16string& host, std::uint16_t port, std::uint16_t to) {
    Shared().routes[Target{host, port}] = to;
  }

  bool Connect(const char16_t* host, std::uint16_t port, std::uint32_t timeoutMs) noexcept {
    Close();
    try {
      State& s = Shared();
      s.connects.emplace_back(host, port);
      if (Fails()) return false;
      const auto route = s.routes.find(Target{host, port});
      // Unrouted targets go to a port nothing listens on.
      const std::uint16_t to = route != s.routes.end() ? route->second : 1;
      return ZEvtSyncSocket::Connect(u"127.0.0.1", to, timeoutMs);
    } catch (...) {
      return false;
    }
  }
  bool IsIdle() const noexcept {
    if (Shared().settleMs > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(Shared().settleMs));
    }
    return ZEvtSyncSocket::IsIdle();
  }
  bool Write(const void* data, std::size_t length, std::uint32_t timeoutMs) noexcept {
    if (Fails()) return false;
    return ZEvtSyncSocket::Write(data, length, timeoutMs);
  }
  bool Read(void* buffer, std::size_t capacity, std::size_t* received,
            std::uint32_t timeoutMs) noexcept {
    if (Fails()) {
      *received = 0;
      return false;
    }
    return ZEvtSyncSocket::Read(buffer, capacity, received, timeoutMs);
  }

 private:
  static bool Fails() noexcept { return Shared().operations++ == Shared().failAt; }
};

}  // namespace pemu::test
