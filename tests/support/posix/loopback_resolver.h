// A DNS server on a loopback UDP port for the calling thread's resolver: it answers every
// name with the IPv6 and IPv4 addresses it was given, in that order, or stays silent, so
// that a test controls what a name lookup returns and how long it takes. Linux only.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "support/test_thread.h"

namespace pemu::test {

class LoopbackResolver {
 public:
  // `ipv6` and `ipv4` in text form, each empty for none; `silent` answers nothing.
  LoopbackResolver(std::string ipv6, std::string ipv4, bool silent);
  ~LoopbackResolver();
  LoopbackResolver(const LoopbackResolver&) = delete;
  LoopbackResolver& operator=(const LoopbackResolver&) = delete;

  // Queries received so far.
  int Queries() const { return queries_.load(); }
  std::uint16_t Port() const { return port_; }

 private:
  void Serve();

  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::string ipv6_;
  std::string ipv4_;
  bool silent_;
  std::atomic<bool> stop_{false};
  std::atomic<int> queries_{0};
  TestThread thread_;
};

// Points the calling thread's resolver at a LoopbackResolver (one server, no search list)
// while it lives; the system's settings come back afterwards.
class ScopedThreadResolver {
 public:
  explicit ScopedThreadResolver(const LoopbackResolver& server);
  ~ScopedThreadResolver();
  ScopedThreadResolver(const ScopedThreadResolver&) = delete;
  ScopedThreadResolver& operator=(const ScopedThreadResolver&) = delete;
};

}  // namespace pemu::test
