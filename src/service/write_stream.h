// The request text: a growable 8-bit byte string that the request writer appends to.
// Its length in bytes is the request body's length. The bytes live in the HTTP layer's
// byte buffer, capped at the longest body a request can announce.
#pragma once

#include <cstddef>
#include <cstdint>

#include "http/byte_buffer.h"
#include "platform/hresult.h"

namespace pemu {

class CWriteStreamOnCString {
 public:
  // The longest text: the body length an HTTP request carries is a 32-bit number.
  static constexpr std::size_t kMaxLength = UINT32_MAX;

  CWriteStreamOnCString() noexcept = default;
  CWriteStreamOnCString(const CWriteStreamOnCString&) = delete;
  CWriteStreamOnCString& operator=(const CWriteStreamOnCString&) = delete;

  // Appends `length` bytes: S_OK, or E_OUTOFMEMORY with the text unchanged, also when the
  // text would grow beyond kMaxLength.
  HRESULT WriteStream(const char* data, std::size_t length) noexcept {
    return m_bytes.Append(data, length) ? S_OK : E_OUTOFMEMORY;
  }
  // Empties the text and keeps its storage for the next request.
  void Empty() noexcept { m_bytes.Clear(); }
  // Empties the text and gives its storage back.
  void FreeStorage() noexcept { m_bytes.Release(); }

  const char* Data() const noexcept {
    return m_bytes.Data() != nullptr ? reinterpret_cast<const char*>(m_bytes.Data()) : "";
  }
  std::size_t Length() const noexcept { return m_bytes.Size(); }
  // Bytes that may still be appended.
  std::size_t Room() const noexcept { return kMaxLength - m_bytes.Size(); }

 private:
  ByteBuffer m_bytes{kMaxLength};
};

}  // namespace pemu
