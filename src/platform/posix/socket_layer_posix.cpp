// The socket layer needs no start-up here; entering and leaving it are only counted, for
// the tests' view of the layer.
#include "platform/seam_points.h"
#include "platform/socket.h"

namespace pemu::platform {

bool SocketLayerStart() noexcept {
  socket_fault::CountLayerStarted();
  return true;
}
void SocketLayerStop() noexcept { socket_fault::CountLayerStopped(); }

}  // namespace pemu::platform
