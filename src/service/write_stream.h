// The request text: a growable 8-bit byte string that the request writer appends to.
// Its length in bytes is the request body's length.
#pragma once

#include <cstddef>

#include "platform/hresult.h"

namespace pemu {

class CWriteStreamOnCString {
 public:
  CWriteStreamOnCString() noexcept = default;
  ~CWriteStreamOnCString() { FreeStorage(); }
  CWriteStreamOnCString(const CWriteStreamOnCString&) = delete;
  CWriteStreamOnCString& operator=(const CWriteStreamOnCString&) = delete;

  // Appends `length` bytes: S_OK, or E_OUTOFMEMORY with the text unchanged.
  HRESULT WriteStream(const char* data, std::size_t length) noexcept;
  // Empties the text and keeps its storage for the next request.
  void Empty() noexcept { m_length = 0; }
  // Empties the text and gives its storage back.
  void FreeStorage() noexcept;

  const char* Data() const noexcept { return m_data != nullptr ? m_data : ""; }
  std::size_t Length() const noexcept { return m_length; }

 private:
  char* m_data = nullptr;
  std::size_t m_length = 0;
  std::size_t m_capacity = 0;
};

}  // namespace pemu
