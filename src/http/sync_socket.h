// The HTTP client's connection: one TCP connection whose every wait is bounded by the
// caller's time-out. Tests derive from it to send Connect somewhere else or to fail an
// operation on purpose; the client calls these members by name.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/clock.h"
#include "platform/socket.h"

namespace pemu {

class ZEvtSyncSocket {
 public:
  // The longest an exchange may take as a whole, whatever the server does; within a call
  // the call's own deadline, when it comes first, ends it sooner. The HTTP client takes it
  // from its socket type, so a test socket may shorten it.
  static constexpr std::uint32_t kExchangeBoundMs = 60000;

  ZEvtSyncSocket() noexcept = default;
  ~ZEvtSyncSocket() { Close(); }
  ZEvtSyncSocket(const ZEvtSyncSocket&) = delete;
  ZEvtSyncSocket& operator=(const ZEvtSyncSocket&) = delete;

  // Looks `host` up (any family) and tries its addresses in turn until one connects, each
  // attempt waiting at most `timeoutMs`; the lookup and the attempts together end with the
  // time left. Closes an open connection first.
  bool Connect(const char16_t* host, std::uint16_t port, std::uint32_t timeoutMs) noexcept;
  // Lets every write leave at once (no Nagle delay); for a request sent in several writes.
  void SendAtOnce() noexcept {
    if (IsOpen()) platform::SocketSendAtOnce(handle_);
  }
  // Sends every byte or reports false; each wait for room is bounded by `timeoutMs`.
  bool Write(const void* data, std::size_t length, std::uint32_t timeoutMs) noexcept;
  // False on a broken connection or when nothing arrives within `timeoutMs`; true with
  // *received 0 when the peer closed in order.
  bool Read(void* buffer, std::size_t capacity, std::size_t* received,
            std::uint32_t timeoutMs) noexcept;
  void Close() noexcept;
  bool IsOpen() const noexcept { return handle_ != platform::kNoSocket; }
  // From now on every wait ends within `ms` at the latest: each takes the smaller of its own
  // time-out and the time left, and none starts once the time is up.
  void LimitFor(std::uint32_t ms) noexcept { until_ = platform::MonotonicMs() + ms; }
  // An open connection on which nothing has arrived and that is not broken; looks without
  // waiting.
  bool IsIdle() const noexcept { return IsOpen() && platform::SocketIsIdle(handle_); }

 private:
  // The wait an operation may take now: its own time-out, cut to the time left; 0 when the
  // time is up.
  std::uint32_t WaitMs(std::uint32_t timeoutMs) const noexcept;

  platform::SocketHandle handle_ = platform::kNoSocket;
  static constexpr std::uint64_t kNoLimit = ~std::uint64_t{0};
  std::uint64_t until_ = kNoLimit;
};

// One start of the socket layer, held by an HTTP client for its whole life and undone
// when it ends. The platform pairs them: the system's layer is started when the first
// client of the library enters and stopped when the last leaves, so none is left over for
// the library's unload to undo (which could not do it safely: the socket layer may load or
// free libraries).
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
