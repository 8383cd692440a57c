// A socket for the exchange targets: it connects nowhere, takes every write at once, and
// each read hands out the next piece of the fuzzer's bytes as what the server sent, then
// the close. The piece size follows the data, so read boundaries fall everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "http/sync_socket.h"

namespace pemu::fuzz {

class PreloadedSocket {
 public:
  // Nothing here waits, so the bound of the whole exchange has nothing to cut short.
  static constexpr std::uint32_t kExchangeBoundMs = ZEvtSyncSocket::kExchangeBoundMs;

  // The server's bytes for the exchanges that follow; they must outlive them.
  static void Preload(const std::uint8_t* data, std::size_t size) noexcept {
    data_ = data;
    left_ = size;
  }

  void LimitFor(std::uint32_t) noexcept {}
  bool Connect(const char16_t*, std::uint16_t, std::uint32_t) noexcept {
    open_ = true;
    return true;
  }
  bool Write(const void*, std::size_t, std::uint32_t) noexcept { return open_; }
  bool Read(void* buffer, std::size_t capacity, std::size_t* received, std::uint32_t) noexcept {
    if (!open_) return false;
    std::size_t n = left_ == 0 ? 0 : 1 + data_[0] % 97;
    if (n > left_) n = left_;
    if (n > capacity) n = capacity;
    if (n != 0) std::memcpy(buffer, data_, n);
    data_ += n;
    left_ -= n;
    *received = n;
    return true;
  }
  void Close() noexcept { open_ = false; }
  bool IsOpen() const noexcept { return open_; }
  // Bytes still preloaded are bytes the server sent unasked.
  bool IsIdle() const noexcept { return open_ && left_ == 0; }
  void SendAtOnce() noexcept {}

 private:
  static inline const std::uint8_t* data_ = nullptr;
  static inline std::size_t left_ = 0;
  bool open_ = false;
};

}  // namespace pemu::fuzz
