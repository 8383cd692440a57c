// BSTRs from oleaut32. wchar_t and char16_t are both UTF-16 code units here.
#include <windows.h>
#include <oleauto.h>

#include <algorithm>
#include <cstring>

#include "platform/alloc_hook.h"
#include "platform/bstr.h"
#include "platform/seam_points.h"

// The casts below read one type's units as the other's and pass lengths on unchanged, which holds
// only while both have the same size.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 wchar_t expected");

namespace pemu {

// Null comes back for null text, a refusal by the allocation hook or a failed allocation; only a
// real string is counted.
BSTR SysAllocString(const OLECHAR* text) noexcept {
  if (text == nullptr || !AllocationPermitted()) return nullptr;
  ::BSTR s = ::SysAllocString(reinterpret_cast<const wchar_t*>(text));
  if (s != nullptr) bstr_count::NoteAllocated();
  return reinterpret_cast<BSTR>(s);
}

BSTR SysAllocStringLen(const OLECHAR* text, std::uint32_t length) noexcept {
  if (!AllocationPermitted()) return nullptr;
  ::BSTR s = ::SysAllocStringLen(reinterpret_cast<const wchar_t*>(text), length);
  if (s == nullptr) return nullptr;
  // Without a source the units have no defined content, so they are cleared: a length of 5 clears
  // 10 bytes.
  if (text == nullptr) ZeroMemory(s, std::size_t{length} * sizeof(wchar_t));
  bstr_count::NoteAllocated();
  return reinterpret_cast<BSTR>(s);
}

// On failure *text still holds what it held. Replacing an existing string leaves the count alone,
// since one string takes the place of another.
bool SysReAllocStringLen(BSTR* text, const OLECHAR* from, std::uint32_t length) noexcept {
  if (text == nullptr || !AllocationPermitted()) return false;
  if (*text == nullptr) {
    *text = SysAllocStringLen(from, length);
    return *text != nullptr;
  }
  ::BSTR s = reinterpret_cast<::BSTR>(*text);
  if (from == nullptr) {
    // Resized without a source, the platform leaves the string's units uninitialised: the
    // units kept are copied into a new string instead, and the old one freed.
    ::BSTR resized = ::SysAllocStringLen(nullptr, length);
    if (resized == nullptr) return false;
    // Shrinking 5 units to 3 keeps 3; growing 3 to 5 also keeps 3.
    const std::uint32_t kept = std::min<std::uint32_t>(::SysStringLen(s), length);
    std::memcpy(resized, s, std::size_t{kept} * sizeof(wchar_t));
    ::SysFreeString(s);
    *text = reinterpret_cast<BSTR>(resized);
    return true;
  }
  if (!::SysReAllocStringLen(&s, reinterpret_cast<const wchar_t*>(from), length)) return false;
  *text = reinterpret_cast<BSTR>(s);
  return true;
}

void SysFreeString(BSTR text) noexcept {
  // Null returns before the count drops, just as failed allocations are not counted.
  if (text == nullptr) return;
  bstr_count::NoteFreed();
  ::SysFreeString(reinterpret_cast<::BSTR>(text));
}

std::uint32_t SysStringLen(BSTR text) noexcept {
  return ::SysStringLen(reinterpret_cast<::BSTR>(text));
}

}  // namespace pemu
