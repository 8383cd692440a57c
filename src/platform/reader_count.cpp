// The live counts of XML readers and BSTRs, for tests that prove each one is released.
// Built into the test variant of the platform layer only.
#include <atomic>

#include "platform/seam_points.h"
#include "platform/test_seams.h"

#if !PEMU_TEST_SEAMS
#error "built into test builds only"
#endif

namespace pemu {
namespace {
std::atomic<long> gLiveReaders{0};
std::atomic<long> gLiveBstrs{0};
}

namespace reader_count {
void NoteCreated() noexcept { gLiveReaders.fetch_add(1, std::memory_order_relaxed); }
void NoteDestroyed() noexcept { gLiveReaders.fetch_sub(1, std::memory_order_relaxed); }
}  // namespace reader_count

long LiveXmlReaderCount() noexcept { return gLiveReaders.load(std::memory_order_relaxed); }

namespace bstr_count {
void NoteAllocated() noexcept { gLiveBstrs.fetch_add(1, std::memory_order_relaxed); }
void NoteFreed() noexcept { gLiveBstrs.fetch_sub(1, std::memory_order_relaxed); }
}  // namespace bstr_count

long LiveBstrCount() noexcept { return gLiveBstrs.load(std::memory_order_relaxed); }

}  // namespace pemu
