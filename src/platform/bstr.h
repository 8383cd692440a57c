// Length-prefixed UTF-16 strings of the COM runtime. A null BSTR is a valid empty value.
// On Windows these forward to oleaut32; elsewhere the library carries its own allocator
// with the same semantics. The test build of the platform layer counts live strings
// (test_seams.h), so tests can prove nothing leaks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pemu {

using OLECHAR = char16_t;
using BSTR = OLECHAR*;

// A copy of the NUL-terminated `text`; nullptr for a null `text` or when memory is exhausted.
BSTR SysAllocString(const OLECHAR* text) noexcept;
// A string of exactly `length` units copied from `text` (left zeroed when `text` is null),
// followed by a NUL; nullptr when memory is exhausted.
BSTR SysAllocStringLen(const OLECHAR* text, std::uint32_t length) noexcept;
// Gives *text room for exactly `length` units (its first units kept, or copied from `from`
// when that is not null) followed by a NUL; a null *text gets a new string. False when
// memory is exhausted, with *text unchanged.
bool SysReAllocStringLen(BSTR* text, const OLECHAR* from, std::uint32_t length) noexcept;
// Frees a string from the functions above; a null BSTR is ignored.
void SysFreeString(BSTR text) noexcept;
// The stored length in units (embedded NULs included); 0 for a null BSTR.
std::uint32_t SysStringLen(BSTR text) noexcept;

// Owns one BSTR and frees it on scope exit.
class CBstrHolder {
 public:
  CBstrHolder() noexcept = default;
  explicit CBstrHolder(BSTR owned) noexcept : m_str(owned) {}
  ~CBstrHolder() { SysFreeString(m_str); }
  CBstrHolder(CBstrHolder&& other) noexcept : m_str(other.Detach()) {}
  CBstrHolder& operator=(CBstrHolder&& other) noexcept {
    if (this != &other) Reset(other.Detach());
    return *this;
  }
  CBstrHolder(const CBstrHolder&) = delete;
  CBstrHolder& operator=(const CBstrHolder&) = delete;

  BSTR Get() const noexcept { return m_str; }
  BSTR Detach() noexcept {
    BSTR s = m_str;
    m_str = nullptr;
    return s;
  }
  void Reset(BSTR owned = nullptr) noexcept {
    SysFreeString(m_str);
    m_str = owned;
  }

 private:
  BSTR m_str = nullptr;
};

}  // namespace pemu
