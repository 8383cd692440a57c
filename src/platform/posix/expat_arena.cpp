#include "platform/posix/expat_arena.h"

#include <cstring>

#include "platform/alloc_hook.h"
#include "platform/posix/expat_memory_budget.h"
#include "platform/seam_points.h"

#if defined(__SANITIZE_ADDRESS__)
#define PEMU_EXPAT_ARENA 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PEMU_EXPAT_ARENA 0
#endif
#endif
#ifndef PEMU_EXPAT_ARENA
#define PEMU_EXPAT_ARENA 1
#endif

namespace pemu {
namespace {

// Enough for a usual answer's parse: expat's buffer for one 16 KiB read (32 KiB) and its
// tables and pools. Kept below the size at which the heap maps fresh pages for a block.
constexpr std::size_t kChunkSize = 64 * 1024;
// Every block is preceded by its size and keeps the strictest alignment.
constexpr std::size_t kAlign = alignof(std::max_align_t);
constexpr std::size_t kHeader = kAlign;

thread_local CExpatArena* tCurrent = nullptr;

std::size_t RoundUp(std::size_t size) noexcept { return (size + kAlign - 1) & ~(kAlign - 1); }

std::size_t& SizeOf(void* block) noexcept {
  return *reinterpret_cast<std::size_t*>(static_cast<unsigned char*>(block) - kHeader);
}

// Blocks outside the chunk, and the chunk itself, come from the parse's memory budget (the
// heap through the allocation hook when no budget is current).
void* HeapMalloc(std::size_t size) { return CExpatMemoryBudget::Suite()->malloc_fcn(size); }
void* HeapRealloc(void* block, std::size_t size) {
  return CExpatMemoryBudget::Suite()->realloc_fcn(block, size);
}
void HeapFree(void* block) { CExpatMemoryBudget::Suite()->free_fcn(block); }

void* ArenaMalloc(std::size_t size) {
  return tCurrent != nullptr ? tCurrent->Allocate(size) : HeapMalloc(size);
}
void* ArenaRealloc(void* block, std::size_t size) {
  return tCurrent != nullptr ? tCurrent->Reallocate(block, size) : HeapRealloc(block, size);
}
void ArenaFree(void* block) {
  if (tCurrent != nullptr) {
    tCurrent->Release(block);
  } else {
    HeapFree(block);
  }
}

const XML_Memory_Handling_Suite kArenaSuite{ArenaMalloc, ArenaRealloc, ArenaFree};

}  // namespace

CExpatArena::CExpatArena() noexcept = default;

CExpatArena::~CExpatArena() { HeapFree(chunk_); }

const XML_Memory_Handling_Suite* CExpatArena::Suite() noexcept {
  return PEMU_EXPAT_ARENA ? &kArenaSuite : CExpatMemoryBudget::Suite();
}

CExpatArena::Scope::Scope(CExpatArena& arena) noexcept : previous_(tCurrent) { tCurrent = &arena; }

CExpatArena::Scope::~Scope() { tCurrent = previous_; }

bool CExpatArena::Holds(const void* block) const noexcept {
  const auto* p = static_cast<const unsigned char*>(block);
  return chunk_ != nullptr && p >= chunk_ && p < chunk_ + kChunkSize;
}

void* CExpatArena::Allocate(std::size_t size) noexcept {
  if (!tried_) {
    // Taken at the first block, through the hook like any other allocation.
    tried_ = true;
    chunk_ = static_cast<unsigned char*>(HeapMalloc(kChunkSize));
  }
  if (chunk_ == nullptr || size > kChunkSize || RoundUp(size) + kHeader > kChunkSize - used_) {
    return HeapMalloc(size);
  }
  if (!AllocationPermitted()) return nullptr;  // exhaustion stays testable block by block
  last_ = used_;
  unsigned char* block = chunk_ + used_ + kHeader;
  used_ += kHeader + RoundUp(size);
  SizeOf(block) = size;
  return block;
}

void* CExpatArena::Reallocate(void* block, std::size_t size) noexcept {
  if (block == nullptr) return Allocate(size);
  if (!Holds(block)) return HeapRealloc(block, size);
  const std::size_t offset = static_cast<std::size_t>(static_cast<unsigned char*>(block) - chunk_) - kHeader;
  // The last block cut grows (or shrinks) where it is while the chunk has room.
  if (offset == last_ && size <= kChunkSize && RoundUp(size) + kHeader <= kChunkSize - offset) {
    if (!AllocationPermitted()) return nullptr;
    used_ = offset + kHeader + RoundUp(size);
    SizeOf(block) = size;
    return block;
  }
  void* moved = Allocate(size);
  if (moved == nullptr) return nullptr;
  const std::size_t old = SizeOf(block);
  std::memcpy(moved, block, old < size ? old : size);
  Release(block);
  return moved;
}

void CExpatArena::Release(void* block) noexcept {
  if (block == nullptr) return;
  if (!Holds(block)) {
    HeapFree(block);
    return;
  }
  // A block inside the chunk goes back with the chunk; only the last one cut is taken back
  // at once, so that a block freed and asked for again does not use the chunk up.
  const std::size_t offset = static_cast<std::size_t>(static_cast<unsigned char*>(block) - chunk_) - kHeader;
  if (offset == last_) {
    used_ = offset;
    last_ = static_cast<std::size_t>(-1);
  }
}

}  // namespace pemu
