/*
 * Keeps bytes in one contiguous area that doubles as it fills; a growth that fails returns false
 * and leaves pointer, size and capacity as they were.
 */
#include "http/byte_buffer.h"

#include <cstring>

#include "platform/alloc_hook.h"

namespace pemu {

ByteBuffer::~ByteBuffer() { Release(); }

void ByteBuffer::Release() noexcept {
  HookedFree(data_);
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}

bool ByteBuffer::Reserve(std::size_t size) noexcept {
  if (size <= capacity_) return true;
  if (size > cap_) return false;
  std::size_t grown = capacity_ < 256 ? 256 : capacity_;
  while (grown < size) grown = grown > cap_ / 2 ? cap_ : grown * 2;
  if (grown > cap_) grown = cap_;
  void* moved = HookedRealloc(data_, grown);
  if (moved == nullptr) return false;
  data_ = static_cast<unsigned char*>(moved);
  capacity_ = grown;
  return true;
}

bool ByteBuffer::Append(const void* data, std::size_t length) noexcept {
  if (length == 0) return true;
  // Comparing with the room left keeps size_ + length from overflowing.
  if (length > cap_ - size_ || !Reserve(size_ + length)) return false;
  std::memcpy(data_ + size_, data, length);
  size_ += length;
  return true;
}

}  // namespace pemu
