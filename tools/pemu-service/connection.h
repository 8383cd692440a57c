// Serves the requests of one accepted connection, one after another (keep-alive).
#pragma once

#include "catalog.h"

namespace pemu::service {

// Each request (head and body) must arrive within this time of the wait for it starting,
// and so must the first byte of the next request on a kept connection.
inline constexpr int REQUEST_TIMEOUT_MS = 10000;

// Serves until the client closes, asks to close, a request is refused, a request is not
// complete in time, or `stopFd` becomes readable. Closes `socket` before returning.
void ServeConnection(int socket, int stopFd, const CCatalog& catalog, int timeoutMs) noexcept;

}  // namespace pemu::service
