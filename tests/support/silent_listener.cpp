#include "support/silent_listener.h"

#include "support/loopback_socket.h"

#ifndef _WIN32
#include <fcntl.h>
#endif

namespace pemu::test {
namespace {

using namespace loopback;

#ifdef _WIN32
void NonBlocking(Native s) {
  u_long on = 1;
  ::ioctlsocket(s, FIONBIO, &on);
}
#else
void NonBlocking(Native s) { ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK); }
#endif

// The socket layer stays up for the process: the ports handed out outlive any one call.
struct LayerUp {
  LayerUp() { StartSocketLayer(); }
  ~LayerUp() { StopSocketLayer(); }
};

}  // namespace

SilentListener::SilentListener() {
  [[maybe_unused]] static LayerUp layer;
  Native s = BindFree(&port_, 0);
  if (s == kBad) {
    listener_ = static_cast<std::uintptr_t>(kBad);
    port_ = 0;
    return;
  }
  listener_ = static_cast<std::uintptr_t>(s);
  // A backlog of 0 still queues a connection or two; these take those places, so the
  // connection under test waits for its hand-shake.
  const sockaddr_in address = Loopback(port_);
  for (int i = 0; i < 4; ++i) {
    Native c = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (c == kBad) break;
    NonBlocking(c);
    ::connect(c, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    fillers_.push_back(static_cast<std::uintptr_t>(c));
  }
}

SilentListener::~SilentListener() {
  for (std::uintptr_t c : fillers_) CloseNative(static_cast<Native>(c));
  if (static_cast<Native>(listener_) != kBad) CloseNative(static_cast<Native>(listener_));
}

std::uint16_t ClosedPort() {
  [[maybe_unused]] static LayerUp layer;
  std::uint16_t port = 0;
  Native s = BindFree(&port, -1);
  if (s == kBad) return 0;
  CloseNative(s);
  return port;
}

}  // namespace pemu::test
