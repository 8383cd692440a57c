// The HTTP client's connection: one TCP connection whose every wait is bounded by the
// caller's time-out. Tests derive from it to send Connect somewhere else or to fail an
// operation on purpose; the client calls these members by name.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/socket.h"

namespace pemu {

class ZEvtSyncSocket {
 public:
  ZEvtSyncSocket() noexcept = default;
  ~ZEvtSyncSocket() { Close(); }
  ZEvtSyncSocket(const ZEvtSyncSocket&) = delete;
  ZEvtSyncSocket& operator=(const ZEvtSyncSocket&) = delete;

  // Looks `host` up (any family), tries its first address only and waits at most
  // `timeoutMs` for the connection. Closes an open connection first.
  bool Connect(const char16_t* host, std::uint16_t port, std::uint32_t timeoutMs) noexcept;
  // Sends every byte or reports false; each wait for room is bounded by `timeoutMs`.
  bool Write(const void* data, std::size_t length, std::uint32_t timeoutMs) noexcept;
  // False on a broken connection or when nothing arrives within `timeoutMs`; true with
  // *received 0 when the peer closed in order.
  bool Read(void* buffer, std::size_t capacity, std::size_t* received,
            std::uint32_t timeoutMs) noexcept;
  void Close() noexcept;
  bool IsOpen() const noexcept { return handle_ != platform::kNoSocket; }
  // An open connection on which nothing has arrived and that is not broken; looks without
  // waiting.
  bool IsIdle() const noexcept { return IsOpen() && platform::SocketIsIdle(handle_); }

 private:
  platform::SocketHandle handle_ = platform::kNoSocket;
};

// One start of the socket layer, held by an HTTP client for its whole life and undone
// when it ends. The platform counts starts, so every client pairs its own: no start is
// shared between threads, and none is left over for the library's unload to undo (which
// could not do it safely: the socket layer may load or free libraries).
class CSocketLayer {
 public:
  CSocketLayer() noexcept : started_(platform::SocketLayerStart()) {}
  ~CSocketLayer() {
    if (started_) platform::SocketLayerStop();
  }
  CSocketLayer(const CSocketLayer&) = delete;
  CSocketLayer& operator=(const CSocketLayer&) = delete;

 private:
  // False when the start failed; every connection attempt then fails, and nothing is
  // undone.
  bool started_;
};

}  // namespace pemu
