// What the C++ runtime linked into the DLL makes from the system and never gives back on
// its own: the locks of its frame registry and of its per-thread variables (semaphores),
// the TLS index behind those variables, and its reserve of memory for throwing when memory
// is exhausted. A host that loads and frees the DLL again and again would otherwise lose
// them on every cycle.
#pragma once

namespace pemu {

// Gives back what the runtime still holds. Called once, as the DLL is freed, when no code
// of the DLL runs on any thread any more.
void ReleaseRuntimeLeftovers() noexcept;

}  // namespace pemu
