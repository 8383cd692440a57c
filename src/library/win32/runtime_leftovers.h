// What the C++ runtime linked into the DLL makes from the system and never gives back on
// its own: the locks of its frame registry and of its emulated per-thread variables
// (semaphores) and the TLS index behind those variables. A host that loads and frees the DLL
// again and again would otherwise lose them on every cycle.
#pragma once

namespace pemu {

// Gives back what the runtime still holds. Called once, as the DLL is freed, after the
// runtime's own clean-up has run and when no code of the DLL runs on any thread any more.
// A later close or free of a value given back here is stopped before it reaches the system.
void ReleaseRuntimeLeftovers() noexcept;

#if PEMU_TEST_SEAMS
// Test builds only: every close or free stopped because its value was already given back
// adds one to `*counter`, which the host owns and which outlives the DLL.
void ReportStaleReleasesTo(volatile long* counter) noexcept;
#endif

}  // namespace pemu
