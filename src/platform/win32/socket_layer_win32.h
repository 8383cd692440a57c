// The socket layer's own view of its start-up, for the connection.
#pragma once

namespace pemu::platform {

// True while a start of ours is outstanding: connections are made only then, since
// Winsock started by the host alone may be stopped by the host at any moment.
bool SocketLayerOurs() noexcept;

}  // namespace pemu::platform
