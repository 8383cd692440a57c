// Result codes used across the library. On Windows they are the platform's own; elsewhere
// the same values are defined here, so the core never needs a platform header.
#pragma once

#include <cstdint>

namespace pemu {
#if defined(_WIN32)
using HRESULT = long;  // the platform's own type, so values pass its APIs unchanged
#else
using HRESULT = std::int32_t;
#endif

constexpr bool Succeeded(HRESULT hr) noexcept { return hr >= 0; }
constexpr bool Failed(HRESULT hr) noexcept { return hr < 0; }
}  // namespace pemu

// Backend files include the platform headers first; then these are already defined.
#ifndef S_OK
#define S_OK ((::pemu::HRESULT)0)
#endif
#ifndef S_FALSE
#define S_FALSE ((::pemu::HRESULT)1)
#endif
#ifndef E_NOTIMPL
#define E_NOTIMPL ((::pemu::HRESULT)0x80004001)
#endif
#ifndef E_NOINTERFACE
#define E_NOINTERFACE ((::pemu::HRESULT)0x80004002)
#endif
#ifndef E_POINTER
#define E_POINTER ((::pemu::HRESULT)0x80004003)
#endif
#ifndef E_FAIL
#define E_FAIL ((::pemu::HRESULT)0x80004005)
#endif
#ifndef E_OUTOFMEMORY
#define E_OUTOFMEMORY ((::pemu::HRESULT)0x8007000E)
#endif
#ifndef E_INVALIDARG
#define E_INVALIDARG ((::pemu::HRESULT)0x80070057)
#endif

namespace pemu {
// The symbolic name of a code this library returns, or nullptr for any other value.
const char* HResultName(HRESULT hr) noexcept;
}  // namespace pemu
