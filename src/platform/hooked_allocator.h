// A standard allocator over the test allocation hook: growable containers of the core use
// it so that a test can fail their growth. A refused request throws std::bad_alloc, which
// the callback edges turn into E_OUTOFMEMORY.
#pragma once

#include <cstddef>
#include <new>
#include <string>
#include <vector>

#include "platform/alloc_hook.h"

namespace pemu {

template <typename T>
class CHookedAllocator {
 public:
  using value_type = T;

  CHookedAllocator() noexcept = default;
  template <typename U>
  CHookedAllocator(const CHookedAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    void* block = HookedMalloc(n * sizeof(T));
    if (block == nullptr) throw std::bad_alloc();
    return static_cast<T*>(block);
  }
  void deallocate(T* block, std::size_t) noexcept { HookedFree(block); }

  template <typename U>
  bool operator==(const CHookedAllocator<U>&) const noexcept { return true; }
};

template <typename T>
using HookedVector = std::vector<T, CHookedAllocator<T>>;
using HookedU16String =
    std::basic_string<char16_t, std::char_traits<char16_t>, CHookedAllocator<char16_t>>;

}  // namespace pemu
