// The one growable byte area, for the request head, the answer body and the request text:
// grows geometrically up to a cap, asks the allocation hook first, and reports exhaustion
// instead of throwing.
#pragma once

#include <cstddef>

namespace pemu {

class ByteBuffer {
 public:
  explicit ByteBuffer(std::size_t cap) noexcept : cap_(cap) {}
  ~ByteBuffer();
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;

  // Room for at least `size` bytes in all; false beyond the cap or when memory runs out.
  bool Reserve(std::size_t size) noexcept;
  bool Append(const void* data, std::size_t length) noexcept;
  // Free room after the data, for a reader to fill in place, then Commit what it wrote.
  unsigned char* Tail() noexcept { return data_ + size_; }
  std::size_t Room() const noexcept { return capacity_ - size_; }
  void Commit(std::size_t length) noexcept { size_ += length; }
  // Keeps the storage for the next use.
  void Clear() noexcept { size_ = 0; }
  void Release() noexcept;

  const unsigned char* Data() const noexcept { return data_; }
  std::size_t Size() const noexcept { return size_; }
  std::size_t Cap() const noexcept { return cap_; }

 private:
  unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::size_t cap_;
};

}  // namespace pemu
