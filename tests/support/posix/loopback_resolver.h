// A DNS server on a loopback UDP port for the calling thread's resolver: it answers every
// name with the IPv6 and IPv4 addresses it was given, in that order, or answers one
// address family only, or stays silent, or answers truncated and then never over TCP, so
// that a test controls what a name lookup returns and how long it takes. Linux only.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/test_thread.h"

namespace pemu::test {

class LoopbackResolver {
 public:
  enum class Answers {
    kEvery,      // each question, with the records of its family (none when not given)
    kAOnly,      // A questions; AAAA questions never, as a server or firewall that drops them
    kNone,       // nothing at all
    kTruncated,  // "truncated, ask over TCP", and over TCP a connection that never answers
  };

  // `ipv6` and `ipv4` in text form, each empty for none.
  LoopbackResolver(std::string ipv6, std::string ipv4, Answers answers);
  ~LoopbackResolver();
  LoopbackResolver(const LoopbackResolver&) = delete;
  LoopbackResolver& operator=(const LoopbackResolver&) = delete;

  // Questions received so far (UDP datagrams and TCP connections alike).
  int Queries() const { return queries_.load(); }
  std::uint16_t Port() const { return port_; }

 private:
  void Serve();

  int fd_ = -1;
  int tcp_ = -1;
  std::uint16_t port_ = 0;
  std::string ipv6_;
  std::string ipv4_;
  Answers answers_;
  std::atomic<bool> stop_{false};
  std::atomic<int> queries_{0};
  TestThread thread_;
};

// The calling thread's resolver as a resolv.conf would set it: servers, search list,
// "options timeout:N attempts:N" and option flags (RES_ROTATE, RES_SNGLKUP, RES_USEVC...).
struct ThreadResolverSettings {
  std::vector<const LoopbackResolver*> servers;  // at most three, as the resolver keeps
  std::vector<std::string> search;               // at most six domains
  int timeoutSeconds = 5;                        // the resolver's defaults
  int attempts = 2;
  unsigned long options = 0;  // added to the defaults
};

// Sets the calling thread's resolver while it lives; the system's settings come back
// afterwards.
class ScopedThreadResolver {
 public:
  explicit ScopedThreadResolver(const LoopbackResolver& server);  // one server, no search list
  explicit ScopedThreadResolver(const ThreadResolverSettings& settings);
  ~ScopedThreadResolver();
  ScopedThreadResolver(const ScopedThreadResolver&) = delete;
  ScopedThreadResolver& operator=(const ScopedThreadResolver&) = delete;

 private:
  std::vector<std::string> search_;  // what the resolver's search list points into
};

}  // namespace pemu::test
