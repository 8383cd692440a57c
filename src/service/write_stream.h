// The request text: a growable 8-bit byte string that the request writer appends to.
// Its length in bytes is the request body's length.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/hresult.h"

namespace pemu {

class CWriteStreamOnCString {
 public:
  CWriteStreamOnCString() noexcept = default;
  ~CWriteStreamOnCString() { FreeStorage(); }
  CWriteStreamOnCString(const CWriteStreamOnCString&) = delete;
  CWriteStreamOnCString& operator=(const CWriteStreamOnCString&) = delete;

  // The longest text: the body length an HTTP request carries is a 32-bit number.
  static constexpr std::size_t kMaxLength = UINT32_MAX;

  // Appends `length` bytes: S_OK, or E_OUTOFMEMORY with the text unchanged, also when the
  // text would grow beyond kMaxLength.
  HRESULT WriteStream(const char* data, std::size_t length) noexcept;
  // Empties the text and keeps its storage for the next request.
  void Empty() noexcept { m_length = 0; }
  // Empties the text and gives its storage back.
  void FreeStorage() noexcept;

  const char* Data() const noexcept { return m_data != nullptr ? m_data : ""; }
  std::size_t Length() const noexcept { return m_length; }
  // Bytes that may still be appended.
  std::size_t Room() const noexcept { return kMaxLength - m_length; }

 private:
  char* m_data = nullptr;
  std::size_t m_length = 0;
  std::size_t m_capacity = 0;
};

}  // namespace pemu
