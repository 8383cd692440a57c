// The few socket pieces the loopback test servers share, written once for Winsock and for
// BSD sockets: the native handle, closing, a bounded wait for input, a listener on a free
// loopback port, and the Content-Length of a request head. Included by test-support
// sources only, since it brings the platform's socket headers along.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cstddef>
#include <cstdint>
#include <string>

namespace pemu::test::loopback {

#ifdef _WIN32
using Native = SOCKET;
inline const Native kBad = INVALID_SOCKET;
inline constexpr int kSendFlags = 0;
inline void CloseNative(Native s) { ::closesocket(s); }
// True when `s` becomes readable within `ms`.
inline bool Readable(Native s, int ms) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  timeval limit{ms / 1000, (ms % 1000) * 1000};
  return ::select(0, &set, nullptr, nullptr, &limit) > 0;
}
// Winsock for as long as a server lives: one start per construction, one stop per destruction.
inline void StartSocketLayer() {
  WSADATA data;
  ::WSAStartup(MAKEWORD(2, 2), &data);
}
inline void StopSocketLayer() { ::WSACleanup(); }
// A send blocked on a client that stopped reading gives up after `ms`, so a server thread
// can always be joined (under load Wine does not always end such a send at the client's reset).
inline void BoundSends(Native s, int ms) {
  const DWORD limit = static_cast<DWORD>(ms);
  ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
}
#else
using Native = int;
inline const Native kBad = -1;
inline constexpr int kSendFlags = MSG_NOSIGNAL;
inline void CloseNative(Native s) { ::close(s); }
inline bool Readable(Native s, int ms) {
  pollfd p{s, POLLIN, 0};
  return ::poll(&p, 1, ms) > 0;
}
inline void StartSocketLayer() {}
inline void StopSocketLayer() {}
inline void BoundSends(Native s, int ms) {
  timeval limit{ms / 1000, (ms % 1000) * 1000};
  ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}
#endif

inline Native N(std::uintptr_t s) { return static_cast<Native>(s); }

inline sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

// A socket bound to a free loopback port, listening with `backlog` unless it is negative;
// kBad on failure.
inline Native BindFree(std::uint16_t* port, int backlog) {
  Native s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address = Loopback(0);
  socklen_t size = sizeof address;
  if (s == kBad || ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      (backlog >= 0 && ::listen(s, backlog) != 0) ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    if (s != kBad) CloseNative(s);
    return kBad;
  }
  *port = ntohs(address.sin_port);
  return s;
}

// The same on the IPv6 loopback address ::1; kBad also where the host has none.
inline Native BindFree6(std::uint16_t* port, int backlog) {
  Native s = ::socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  socklen_t size = sizeof address;
  if (s == kBad || ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(s, backlog) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    if (s != kBad) CloseNative(s);
    return kBad;
  }
  *port = ntohs(address.sin6_port);
  return s;
}

// The Content-Length a request head announces, or 0.
inline std::size_t DeclaredLength(const std::string& head) {
  std::string lower;
  for (char c : head) lower.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c);
  const std::size_t at = lower.find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  std::size_t i = at + 17, value = 0;
  while (i < lower.size() && lower[i] == ' ') ++i;
  while (i < lower.size() && lower[i] >= '0' && lower[i] <= '9') value = value * 10 + (lower[i++] - '0');
  return value;
}

}  // namespace pemu::test::loopback
