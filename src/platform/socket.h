// What the core asks of the network: one blocking-style TCP client connection whose
// connect, send and receive each wait at most a given time. On Windows this is Winsock 2;
// elsewhere BSD sockets with poll-based waits.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pemu::platform {

using SocketHandle = std::uintptr_t;
inline constexpr SocketHandle kNoSocket = ~SocketHandle{0};

// Brings the socket layer up for the process (WSAStartup 2.0 on Windows; nothing
// elsewhere). Callers make sure it runs once.
bool SocketLayerStart() noexcept;
// Undoes one successful SocketLayerStart.
void SocketLayerStop() noexcept;

// Looks `host` (UTF-8) up for a stream socket of any family, tries the first address only,
// waits at most `timeoutMs` for the connection and switches Nagle's algorithm off.
// kNoSocket on any failure.
SocketHandle SocketConnect(const char* host, std::uint16_t port,
                           std::uint32_t timeoutMs) noexcept;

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

void SocketClose(SocketHandle socket) noexcept;

}  // namespace pemu::platform
