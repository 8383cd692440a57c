#include "platform/reader_count.h"

#include <atomic>

#include "platform/com.h"

namespace pemu {
namespace {
std::atomic<long> gLiveReaders{0};
}

namespace reader_count {
void NoteCreated() noexcept { gLiveReaders.fetch_add(1, std::memory_order_relaxed); }
void NoteDestroyed() noexcept { gLiveReaders.fetch_sub(1, std::memory_order_relaxed); }
}  // namespace reader_count

long LiveXmlReaderCount() noexcept { return gLiveReaders.load(std::memory_order_relaxed); }

}  // namespace pemu
