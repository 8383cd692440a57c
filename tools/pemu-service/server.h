// The listening socket and the accept loop: one thread per connection, at most
// MAX_CONNECTIONS at a time, all ended by one stop descriptor.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "catalog.h"

namespace pemu::service {

inline constexpr std::size_t MAX_CONNECTIONS = 64;

class CUpdateServer {
 public:
  // `stopFd` is the read end of a pipe; once it is readable (it is never drained) the
  // accept loop and every connection end. The server writes to `stopWriteFd` itself when
  // it has to give up, so that its connections end too.
  CUpdateServer(const CCatalog& catalog, int stopFd, int stopWriteFd, int timeoutMs) noexcept
      : m_catalog(catalog), m_stopFd(stopFd), m_stopWriteFd(stopWriteFd), m_timeoutMs(timeoutMs) {}
  ~CUpdateServer();
  CUpdateServer(const CUpdateServer&) = delete;
  CUpdateServer& operator=(const CUpdateServer&) = delete;

  // Whether `address` has the form Listen takes (it may still fail to resolve or bind).
  static bool IsListenAddress(std::string_view address);

  // Binds and listens on "HOST:PORT" ("[HOST]:PORT" for IPv6); HOST is a numeric address
  // or a name, PORT 0 lets the system pick a free one.
  bool Listen(std::string_view address, std::string& error);
  // The bound address as "127.0.0.1:43125" or "[::1]:43125".
  const std::string& BoundAddress() const noexcept { return m_boundAddress; }

  // Accepts and serves until the stop; then closes the listener and returns once every
  // connection has ended. False with `error` when accepting fails for good.
  bool Run(std::string& error);

 private:
  void Accepted(int socket);

  const CCatalog& m_catalog;
  const int m_stopFd;
  const int m_stopWriteFd;
  const int m_timeoutMs;
  int m_listenFd = -1;
  std::string m_boundAddress;
  std::mutex m_mutex;
  std::condition_variable m_allEnded;
  std::size_t m_active = 0;
};

}  // namespace pemu::service
