// What the core asks of the network: one blocking-style TCP client connection whose
// connect, send and receive each wait at most a given time. On Windows this is Winsock 2;
// elsewhere BSD sockets with poll-based waits.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pemu::platform {

using SocketHandle = std::uintptr_t;
inline constexpr SocketHandle kNoSocket = ~SocketHandle{0};

// Enters the socket layer (nothing elsewhere). On Windows the library's users share one
// WSAStartup 2.0, made under the library's own lock when the first enters, and undone by
// one WSACleanup when the last leaves; a failed start is tried again at the next entry.
// Each successful start is undone by one SocketLayerStop.
bool SocketLayerStart() noexcept;
void SocketLayerStop() noexcept;

// Looks `host` (UTF-8) up for a stream socket of any family and tries each address in the
// order the lookup gave them until one connects, each attempt waiting at most `attemptMs`;
// the whole, the lookup included, is over within `totalMs`. On Linux the lookup is held to
// it through the thread's DNS resolver settings (one wait per server and name tried, of at
// least a second, the questions asked over UDP only; name services other than the hosts
// file and DNS are not bounded); on Windows 8 and later through the system's lookup
// time-out and cancellation;
// on earlier Windows the lookup takes as long as the system's resolver does. kNoSocket on
// any failure.
SocketHandle SocketConnect(const char* host, std::uint16_t port, std::uint32_t attemptMs,
                           std::uint32_t totalMs) noexcept;

// Switches Nagle's algorithm off, so that a write that follows one still unacknowledged
// leaves at once. Only worth its system call when more than one write follows.
void SocketSendAtOnce(SocketHandle socket) noexcept;

enum class SocketIo {
  kDone,      // some bytes moved; the count says how many
  kClosed,    // the peer closed in order (receive only)
  kTimedOut,  // nothing moved within the wait
  kFailed,    // the connection is broken
};

// Sends at most `length` bytes after waiting at most `timeoutMs` for room; never raises
// SIGPIPE.
SocketIo SocketSendSome(SocketHandle socket, const void* data, std::size_t length,
                        std::size_t* sent, std::uint32_t timeoutMs) noexcept;
// Receives at most `capacity` bytes after waiting at most `timeoutMs` for them.
SocketIo SocketReceiveSome(SocketHandle socket, void* buffer, std::size_t capacity,
                           std::size_t* received, std::uint32_t timeoutMs) noexcept;

// Looks at a connection without waiting: true when nothing has arrived on it, neither
// bytes (urgent ones included) nor the end of the stream, and it is not broken.
bool SocketIsIdle(SocketHandle socket) noexcept;

void SocketClose(SocketHandle socket) noexcept;

}  // namespace pemu::platform
