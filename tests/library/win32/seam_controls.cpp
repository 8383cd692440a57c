// The test build of the DLL also exports its allocation fault switch, so a host test can
// make the query inside the loaded DLL run out of memory, and the report of releases
// stopped at unload, so a host test sees a value closed or freed twice.
#include "library/win32/runtime_leftovers.h"
#include "platform/alloc_hook.h"
#include "platform/test_seams.h"

// Every allocation request on the calling thread from the nth on (0-based) fails; a
// negative n switches the failures off.
extern "C" void FailAllocationsFrom(long n) { pemu::alloc_hook::FailAt(n, true); }

// Every close or free of a value the unload already gave back adds one to `*counter`.
extern "C" void ReportStaleReleasesTo(volatile long* counter) {
  pemu::ReportStaleReleasesTo(counter);
}
