/*
 * Collects appended bytes in one contiguous heap block that grows by doubling up to kMaxLength and
 * is kept until its storage is freed.
 */
#include "service/write_stream.h"

#include <cstring>
#include <limits>

#include "platform/alloc_hook.h"

namespace pemu {

HRESULT CWriteStreamOnCString::WriteStream(const char* data, std::size_t length) noexcept {
  if (length == 0) return S_OK;
  // Checked before the sum below, so m_length + length can neither wrap nor pass kMaxLength.
  if (length > Room()) return E_OUTOFMEMORY;
  const std::size_t needed = m_length + length;
  if (needed > m_capacity) {
    // Doubling keeps appends linear however the text is built up.
    std::size_t capacity = m_capacity < 256 ? 256 : m_capacity;
    // From empty, a 300-byte append goes 256, then 512.
    while (capacity < needed) {
      capacity = capacity > std::numeric_limits<std::size_t>::max() / 2 ? needed : capacity * 2;
    }
    // Still enough room: needed is at most kMaxLength here.
    if (capacity > kMaxLength) capacity = kMaxLength;
    // Held apart from m_data, so a failed growth leaves pointer, length and capacity unchanged.
    void* grown = HookedRealloc(m_data, capacity);
    if (grown == nullptr) return E_OUTOFMEMORY;
    m_data = static_cast<char*>(grown);
    m_capacity = capacity;
  }
  std::memcpy(m_data + m_length, data, length);
  m_length = needed;
  return S_OK;
}

// Zeroing all three lets a later append start again from an empty block.
void CWriteStreamOnCString::FreeStorage() noexcept {
  HookedFree(m_data);
  m_data = nullptr;
  m_length = 0;
  m_capacity = 0;
}

}  // namespace pemu
