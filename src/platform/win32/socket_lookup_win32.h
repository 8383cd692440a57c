// The addresses of one host for a stream connection, in the order to try them, asked of the
// system within the time the connection may take where the system can bound a lookup
// (Windows 8 on); before that the lookup takes the time the system's resolver takes.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdint>

namespace pemu::platform {

class CHostAddresses {
 public:
  CHostAddresses() noexcept = default;
  ~CHostAddresses();
  CHostAddresses(const CHostAddresses&) = delete;
  CHostAddresses& operator=(const CHostAddresses&) = delete;

  // Looks `host` (UTF-8) up with `port` for a stream socket of any family; false on any
  // failure.
  bool LookUp(const char* host, std::uint16_t port, std::uint32_t ms) noexcept;
  // The first address; null before a lookup that succeeded.
  const ADDRINFOEXW* First() const noexcept { return found_; }
  // The address after `address`. mingw-w64 declares the link with a misspelt struct tag,
  // so it is converted to the type it is.
  static const ADDRINFOEXW* Next(const ADDRINFOEXW& address) noexcept {
    return reinterpret_cast<const ADDRINFOEXW*>(address.ai_next);
  }

 private:
  ADDRINFOEXW* found_ = nullptr;
};

}  // namespace pemu::platform
