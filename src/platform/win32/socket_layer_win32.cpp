// Winsock's start-up, shared by every query under way in this module.
#include <winsock2.h>

#include "platform/seam_points.h"
#include "platform/socket.h"
#include "platform/win32/socket_layer_win32.h"

namespace pemu::platform {
namespace {

// Winsock keeps one start-up count for the whole process, the host's starts included, and
// not every implementation guards it against concurrent starts and stops: a count that
// drifts to 0 closes every socket of the process. So this module starts Winsock once for
// all the queries under way in it and stops it when the last one leaves, both under its own
// lock; Winsock sees one start and one stop from us, never two at once.
SRWLOCK gLayerLock = SRWLOCK_INIT;
long gLayerUsers = 0;

}  // namespace

bool SocketLayerStart() noexcept {
  AcquireSRWLockExclusive(&gLayerLock);
  bool started = gLayerUsers > 0;
  if (!started) {
    // A start that failed leaves the count at 0, so the next query tries again.
    WSADATA data;
    started = ::WSAStartup(MAKEWORD(2, 0), &data) == 0;
  }
  if (started) ++gLayerUsers;
  ReleaseSRWLockExclusive(&gLayerLock);
  if (started) socket_fault::CountLayerStarted();
  return started;
}

void SocketLayerStop() noexcept {
  AcquireSRWLockExclusive(&gLayerLock);
  if (gLayerUsers > 0 && --gLayerUsers == 0) ::WSACleanup();
  ReleaseSRWLockExclusive(&gLayerLock);
  socket_fault::CountLayerStopped();
}

bool SocketLayerOurs() noexcept {
  AcquireSRWLockShared(&gLayerLock);
  const bool ours = gLayerUsers > 0;
  ReleaseSRWLockShared(&gLayerLock);
  return ours;
}

}  // namespace pemu::platform
