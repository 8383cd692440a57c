// The HTTP side of the service, on libmicrohttpd: reads each request within the bounds
// (head MAX_REQUEST_HEAD, body MAX_REQUEST_BODY, REQUEST_TIMEOUT per request, at most
// MAX_CONNECTIONS connections at once) and sends what update_answer decides.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "catalog.h"
#include "request_deadlines.h"

struct MHD_Daemon;

namespace pemu::service {

inline constexpr std::size_t MAX_CONNECTIONS = 64;
// Each request (head and body) must arrive, and be answered, within this time of the
// connection opening or of the previous answer on a kept connection.
inline constexpr std::chrono::seconds REQUEST_TIMEOUT{10};

class CUpdateServer {
 public:
  explicit CUpdateServer(const CCatalog& catalog);
  ~CUpdateServer();  // stops serving: every connection is closed, none is waited for
  CUpdateServer(const CUpdateServer&) = delete;
  CUpdateServer& operator=(const CUpdateServer&) = delete;

  // Serves on `listenSocket` (bound and listening) from threads of the server's own, and
  // owns the socket from then on, whatever the outcome. False with `error` when the
  // server cannot start.
  bool Start(int listenSocket, std::string& error);

 private:
  const CCatalog& m_catalog;
  CRequestDeadlines m_deadlines{REQUEST_TIMEOUT};
  MHD_Daemon* m_daemon = nullptr;

  friend struct CUpdateServerCallbacks;
};

}  // namespace pemu::service
