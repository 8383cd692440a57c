// Result codes used across the library. On Windows they are the platform's own; elsewhere
// the same values are typed constants here, so the core never needs a platform header.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#include <winerror.h>
// The platform's own type, declared as its headers do, so values pass its APIs unchanged.
#ifndef _HRESULT_DEFINED
#define _HRESULT_DEFINED
typedef long HRESULT;
#endif
#endif

namespace pemu {
#if defined(_WIN32)
using HRESULT = ::HRESULT;
#else
using HRESULT = std::int32_t;
#endif

constexpr bool Succeeded(HRESULT hr) noexcept { return hr >= 0; }
constexpr bool Failed(HRESULT hr) noexcept { return hr < 0; }
}  // namespace pemu

#if !defined(_WIN32)
// The codes the library returns or meets, with the platform's names and values.
inline constexpr ::pemu::HRESULT S_OK = 0;
inline constexpr ::pemu::HRESULT S_FALSE = 1;
inline constexpr ::pemu::HRESULT E_NOTIMPL = static_cast<::pemu::HRESULT>(0x80004001u);
inline constexpr ::pemu::HRESULT E_NOINTERFACE = static_cast<::pemu::HRESULT>(0x80004002u);
inline constexpr ::pemu::HRESULT E_POINTER = static_cast<::pemu::HRESULT>(0x80004003u);
inline constexpr ::pemu::HRESULT E_FAIL = static_cast<::pemu::HRESULT>(0x80004005u);
inline constexpr ::pemu::HRESULT E_OUTOFMEMORY = static_cast<::pemu::HRESULT>(0x8007000Eu);
inline constexpr ::pemu::HRESULT E_INVALIDARG = static_cast<::pemu::HRESULT>(0x80070057u);
#endif

namespace pemu {
// The symbolic name of a code the library returns, or nullptr for any other value; hosts
// such as pemu-query print it beside a failure.
const char* HResultName(HRESULT hr) noexcept;
}  // namespace pemu
