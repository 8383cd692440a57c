#include "support/silent_listener.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace pemu::test {
namespace {

#ifdef _WIN32
using Native = SOCKET;
const Native kBad = INVALID_SOCKET;
void CloseNative(Native s) { ::closesocket(s); }
void NonBlocking(Native s) {
  u_long on = 1;
  ::ioctlsocket(s, FIONBIO, &on);
}
struct LayerUp {
  LayerUp() {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
  }
  ~LayerUp() { ::WSACleanup(); }
};
#else
using Native = int;
const Native kBad = -1;
void CloseNative(Native s) { ::close(s); }
void NonBlocking(Native s) { ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK); }
struct LayerUp {};
#endif

sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

// Binds a loopback socket to a free port; kBad on failure.
Native BindFree(std::uint16_t* port) {
  Native s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address = Loopback(0);
  socklen_t size = sizeof address;
  if (s == kBad || ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    if (s != kBad) CloseNative(s);
    return kBad;
  }
  *port = ntohs(address.sin_port);
  return s;
}

}  // namespace

SilentListener::SilentListener() {
  [[maybe_unused]] static LayerUp layer;
  Native s = BindFree(&port_);
  if (s == kBad || ::listen(s, 0) != 0) {
    if (s != kBad) CloseNative(s);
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
  Native s = BindFree(&port);
  if (s == kBad) return 0;
  CloseNative(s);
  return port;
}

}  // namespace pemu::test
