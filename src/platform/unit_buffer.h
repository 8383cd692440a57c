// A growable run of UTF-16 units over the test allocation hook. It grows with realloc, so a
// large text grows in place where the allocator can, instead of being copied at each step.
#pragma once

#include <cstddef>
#include <cstring>

#include "platform/alloc_hook.h"

namespace pemu {

class CUnitBuffer {
 public:
  CUnitBuffer() noexcept = default;
  ~CUnitBuffer() { HookedFree(m_data); }
  CUnitBuffer(const CUnitBuffer&) = delete;
  CUnitBuffer& operator=(const CUnitBuffer&) = delete;

  // False, with the text unchanged, when memory is exhausted.
  bool Append(const char16_t* text, std::size_t length) noexcept {
    if (length == 0) return true;
    if (length > m_capacity - m_size) {
      std::size_t wanted = m_capacity < 64 ? 64 : m_capacity * 2;
      if (wanted - m_size < length) wanted = m_size + length;
      if (wanted > static_cast<std::size_t>(-1) / sizeof(char16_t)) return false;
      void* grown = HookedRealloc(m_data, wanted * sizeof(char16_t));
      if (grown == nullptr) return false;
      m_data = static_cast<char16_t*>(grown);
      m_capacity = wanted;
    }
    std::memcpy(m_data + m_size, text, length * sizeof(char16_t));
    m_size += length;
    return true;
  }
  void Clear() noexcept { m_size = 0; }
  // Empties the text and gives its storage back.
  void Release() noexcept {
    HookedFree(m_data);
    m_data = nullptr;
    m_size = m_capacity = 0;
  }

  const char16_t* Data() const noexcept { return m_data != nullptr ? m_data : u""; }
  std::size_t Size() const noexcept { return m_size; }
  std::size_t Capacity() const noexcept { return m_capacity; }

 private:
  char16_t* m_data = nullptr;
  std::size_t m_size = 0;
  std::size_t m_capacity = 0;
};

}  // namespace pemu
