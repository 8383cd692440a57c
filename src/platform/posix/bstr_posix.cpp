// The library's own BSTR: a 32-bit byte length, the UTF-16 units, and a NUL unit.
// The BSTR points at the first unit, as the platform's does.
#include <cstring>
#include <limits>

#include "platform/alloc_hook.h"
#include "platform/bstr.h"
#include "platform/seam_points.h"
#include "platform/utf_text.h"

namespace pemu {
namespace {

constexpr std::size_t kPrefix = sizeof(std::uint32_t);
// Bytes a shrinking string may leave unused in its block rather than be reallocated.
constexpr std::size_t kKeptSlack = 1024;

std::uint32_t* PrefixOf(BSTR text) noexcept {
  return reinterpret_cast<std::uint32_t*>(reinterpret_cast<unsigned char*>(text) - kPrefix);
}
}  // namespace

BSTR SysAllocStringLen(const OLECHAR* text, std::uint32_t length) noexcept {
  // The byte length must fit the 32-bit prefix.
  if (length > (std::numeric_limits<std::uint32_t>::max() - kPrefix) / sizeof(OLECHAR) - 1) {
    return nullptr;
  }
  const std::size_t bytes = std::size_t{length} * sizeof(OLECHAR);
  auto* block = static_cast<unsigned char*>(HookedMalloc(kPrefix + bytes + sizeof(OLECHAR)));
  if (block == nullptr) return nullptr;
  const auto byteLength = static_cast<std::uint32_t>(bytes);
  std::memcpy(block, &byteLength, kPrefix);
  auto* units = reinterpret_cast<OLECHAR*>(block + kPrefix);
  if (text != nullptr) {
    std::memcpy(units, text, bytes);
  } else {
    std::memset(units, 0, bytes);
  }
  units[length] = 0;
  bstr_count::NoteAllocated();
  return units;
}

bool SysReAllocStringLen(BSTR* text, const OLECHAR* from, std::uint32_t length) noexcept {
  if (text == nullptr) return false;
  if (*text == nullptr) {
    *text = SysAllocStringLen(from, length);
    return *text != nullptr;
  }
  if (length > (std::numeric_limits<std::uint32_t>::max() - kPrefix) / sizeof(OLECHAR) - 1) {
    return false;
  }
  const std::size_t bytes = std::size_t{length} * sizeof(OLECHAR);
  const std::size_t held = std::size_t{SysStringLen(*text)} * sizeof(OLECHAR);
  // A string trimmed by little keeps its block (gathered text is trimmed to its length
  // once it is complete); one grown, or trimmed by much, is reallocated, in place where the
  // allocator can, so a long text is never copied to grow.
  auto* block = reinterpret_cast<unsigned char*>(PrefixOf(*text));
  if (bytes > held || held - bytes > kKeptSlack) {
    block = static_cast<unsigned char*>(HookedRealloc(block, kPrefix + bytes + sizeof(OLECHAR)));
  }
  if (block == nullptr) return false;
  const auto byteLength = static_cast<std::uint32_t>(bytes);
  std::memcpy(block, &byteLength, kPrefix);
  auto* units = reinterpret_cast<OLECHAR*>(block + kPrefix);
  if (from != nullptr) std::memmove(units, from, bytes);
  units[length] = 0;
  *text = units;
  return true;
}

BSTR SysAllocString(const OLECHAR* text) noexcept {
  if (text == nullptr) return nullptr;
  const std::size_t n = TextLength(text);
  if (n > std::numeric_limits<std::uint32_t>::max()) return nullptr;
  return SysAllocStringLen(text, static_cast<std::uint32_t>(n));
}

void SysFreeString(BSTR text) noexcept {
  if (text == nullptr) return;
  bstr_count::NoteFreed();
  HookedFree(PrefixOf(text));
}

std::uint32_t SysStringLen(BSTR text) noexcept {
  if (text == nullptr) return 0;
  std::uint32_t bytes;
  std::memcpy(&bytes, PrefixOf(text), kPrefix);
  return bytes / sizeof(OLECHAR);
}

}  // namespace pemu
