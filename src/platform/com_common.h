// What both COM backends share: the per-thread start-up count (the stand-in's own state;
// on Windows kept in test builds only), and the checks on a creation request before the
// backend makes its own reader.
#pragma once

#include <cstdint>

#include "platform/com.h"
#include "platform/sax.h"

namespace pemu {
#if !defined(_WIN32)
// The stand-in's own start-up count on this thread; tests read it through test_seams.h.
long CoInitializeDepth() noexcept;
#endif
}  // namespace pemu

namespace pemu::com_common {

#if PEMU_TEST_SEAMS || !defined(_WIN32)
// Counts one successful CoInitialize, and undoes one (never below zero), on this thread.
void CountInitialize() noexcept;
void CountUninitialize() noexcept;
#else
// The shipped Windows build leaves the count to the platform, which keeps its own.
inline void CountInitialize() noexcept {}
inline void CountUninitialize() noexcept {}
#endif

// CoCreateInstance for the one class the core creates: checks the request as the platform
// does (REGDB_E_CLASSNOTREG, CLASS_E_NOAGGREGATION, E_NOINTERFACE) and then lets `create`
// make the reader.
HRESULT CreateReader(const CLSID& clsid, IUnknown* outer, std::uint32_t context, const IID& iid,
                     void** out, HRESULT (*create)(ISAXXMLReader**) noexcept) noexcept;

}  // namespace pemu::com_common
