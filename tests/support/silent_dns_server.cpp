#include "support/silent_dns_server.h"

#include "support/loopback_socket.h"

namespace pemu::test {

using loopback::kBad;
using loopback::N;

SilentDnsServer::SilentDnsServer(const char* address, std::uint16_t port) {
  loopback::StartSocketLayer();
  const loopback::Native s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  socket_ = static_cast<std::uintptr_t>(s);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(port);
  listening_ = s != kBad && ::inet_pton(AF_INET, address, &at.sin_addr) == 1 &&
               ::bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
}

SilentDnsServer::~SilentDnsServer() {
  if (N(socket_) != kBad) loopback::CloseNative(N(socket_));
  loopback::StopSocketLayer();
}

int SilentDnsServer::TakeQuestions() {
  int questions = 0;
  char datagram[512];
  while (listening_ && loopback::Readable(N(socket_), 0)) {
    if (::recv(N(socket_), datagram, sizeof datagram, 0) < 0) break;
    ++questions;
  }
  return questions;
}

}  // namespace pemu::test
