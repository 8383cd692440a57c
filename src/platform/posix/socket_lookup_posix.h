// The addresses of one host for a stream connection, in the order to try them: a numeric
// address is taken apart at once, any other name is asked of the system's resolver, held
// to the time the connection may take.
#pragma once

#include <netdb.h>
#include <netinet/in.h>

#include <cstdint>

namespace pemu::platform {

class CHostAddresses {
 public:
  CHostAddresses() noexcept = default;
  ~CHostAddresses();
  CHostAddresses(const CHostAddresses&) = delete;
  CHostAddresses& operator=(const CHostAddresses&) = delete;

  // Looks `host` (UTF-8) up with `port`, within `ms` as far as the resolver can be held to
  // it; false when it has no address or the lookup failed.
  bool LookUp(const char* host, std::uint16_t port, std::uint32_t ms) noexcept;
  // The first address, each linked to the next; null before a lookup that succeeded.
  const addrinfo* First() const noexcept;

 private:
  sockaddr_in v4_{};
  sockaddr_in6 v6_{};
  addrinfo numeric_{};
  addrinfo* found_ = nullptr;  // the resolver's list
};

}  // namespace pemu::platform
