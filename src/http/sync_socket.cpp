#include "http/sync_socket.h"

#include <string>

#include "platform/utf_text.h"

namespace pemu {

std::uint32_t ZEvtSyncSocket::WaitMs(std::uint32_t timeoutMs) const noexcept {
  return until_ == kNoLimit ? timeoutMs : platform::WaitCutTo(until_, timeoutMs);
}

bool ZEvtSyncSocket::Connect(const char16_t* host, std::uint16_t port,
                             std::uint32_t timeoutMs) noexcept {
  Close();
  if (host == nullptr || *host == 0) return false;
  const std::uint32_t wait = WaitMs(timeoutMs);
  if (wait == 0) return false;
  try {
    // Host names reach the resolver as UTF-8; a lone surrogate names no host.
    std::string name;
    if (!AppendUtf8FromUtf16(name, host, TextLength(host), OnMalformed::kRefuse)) return false;
    // A bracketed literal ("[::1]") is written so in URLs; the resolver wants it bare.
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
      name = name.substr(1, name.size() - 2);
    }
    // The third argument bounds one attempt, the fourth the lookup and all attempts together;
    // without a deadline the latter is UINT32_MAX.
    handle_ = platform::SocketConnect(name.c_str(), port, wait, WaitMs(UINT32_MAX));
  } catch (...) {
    handle_ = platform::kNoSocket;
  }
  return IsOpen();
}

bool ZEvtSyncSocket::Write(const void* data, std::size_t length,
                           std::uint32_t timeoutMs) noexcept {
  if (!IsOpen()) return false;
  const unsigned char* next = static_cast<const unsigned char*>(data);
  while (length > 0) {
    std::size_t sent = 0;
    // Taken anew for each partial send, so timeoutMs bounds one pass of the loop and only the
    // deadline bounds the whole write.
    const std::uint32_t wait = WaitMs(timeoutMs);
    if (wait == 0) return false;
    // A send that reports success but moves no bytes counts as a failure, or the loop could spin
    // without progress.
    if (platform::SocketSendSome(handle_, next, length, &sent, wait) !=
            platform::SocketIo::kDone ||
        sent == 0) {
      return false;
    }
    next += sent;
    length -= sent;
  }
  return true;
}

bool ZEvtSyncSocket::Read(void* buffer, std::size_t capacity, std::size_t* received,
                          std::uint32_t timeoutMs) noexcept {
  *received = 0;
  if (!IsOpen()) return false;
  const std::uint32_t wait = WaitMs(timeoutMs);
  if (wait == 0) return false;  // as a wait that timed out
  switch (platform::SocketReceiveSome(handle_, buffer, capacity, received, wait)) {
    case platform::SocketIo::kDone:
      return true;
    case platform::SocketIo::kClosed:
      *received = 0;
      return true;
    default:
      return false;
  }
}

void ZEvtSyncSocket::Close() noexcept {
  if (IsOpen()) platform::SocketClose(handle_);
  handle_ = platform::kNoSocket;
}

}  // namespace pemu
