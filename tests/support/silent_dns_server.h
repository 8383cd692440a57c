// A DNS server that never answers: a UDP socket at a fixed address and port (53, as
// resolv.conf names no port), which only counts the questions that reached it. For tests
// run under resolver files of their own (tests/platform/resolver-namespace.sh). Winsock
// or BSD sockets, so the same test runs on both builds.
#pragma once

#include <cstdint>

namespace pemu::test {

class SilentDnsServer {
 public:
  // `address` an IPv4 loopback address in text form.
  SilentDnsServer(const char* address, std::uint16_t port);
  ~SilentDnsServer();
  SilentDnsServer(const SilentDnsServer&) = delete;
  SilentDnsServer& operator=(const SilentDnsServer&) = delete;

  bool Listening() const { return listening_; }
  // Questions that arrived since the last call; none is ever answered.
  int TakeQuestions();

 private:
  std::uintptr_t socket_;
  bool listening_ = false;
};

}  // namespace pemu::test
