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

// Looks `host` (UTF-8) up for a stream socket of any family, tries the first address only
// and waits at most `timeoutMs` for the connection. kNoSocket on any failure.
SocketHandle SocketConnect(const char* host, std::uint16_t port,
                           std::uint32_t timeoutMs) noexcept;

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

#if PEMU_TEST_SEAMS
// Test builds only (the shipped library has no such counters or switches).

// Connections that SocketConnect opened and SocketClose has not yet closed, process-wide,
// so that tests can prove every exit path closes its connection.
long LiveSocketCount() noexcept;
// Successful SocketLayerStart calls not yet undone, process-wide.
long LiveSocketLayerStarts() noexcept;

// Fault injection for the network, the counterpart of alloc_hook: a test makes the Nth
// connect, send or receive on its thread fail as a broken connection does, and so walks
// every failure path of an exchange in turn. Off unless a test arms it.
namespace socket_fault {
// Fail the operation with index n (0-based) counted from now on this thread; a negative
// n switches the hook off.
void FailAt(long n) noexcept;
// Operations counted on this thread since the last FailAt.
long Operations() noexcept;
// True when the hook has failed an operation since the last FailAt.
bool Triggered() noexcept;
// Asked by the backends at the start of every operation; false when it must fail.
bool OperationPermitted() noexcept;
// Helpers for the backends: count connections and socket layer starts.
void CountOpened() noexcept;
void CountClosed() noexcept;
void CountLayerStarted() noexcept;
void CountLayerStopped() noexcept;

class ScopedFailAt {
 public:
  explicit ScopedFailAt(long n) noexcept { FailAt(n); }
  ~ScopedFailAt() { FailAt(-1); }
  ScopedFailAt(const ScopedFailAt&) = delete;
  ScopedFailAt& operator=(const ScopedFailAt&) = delete;
};
}  // namespace socket_fault
#else
// The shipped build: the backends' calls cost nothing. Only the platform layer, which is
// built once with and once without the test seams, calls these.
namespace socket_fault {
inline bool OperationPermitted() noexcept { return true; }
inline void CountOpened() noexcept {}
inline void CountClosed() noexcept {}
inline void CountLayerStarted() noexcept {}
inline void CountLayerStopped() noexcept {}
}  // namespace socket_fault
#endif

}  // namespace pemu::platform
