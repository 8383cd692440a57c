/*
 * Counts one parse's memory against a limit that grows with the input, through allocation
 * functions in the form expat takes. These are static and find their budget through a thread-local
 * pointer, so nested budgets must end in reverse order. Take admits new memory, and a header in
 * front of each block records what to credit later. The live input buffer stays out of m_used and
 * is counted by BufferCount until it is freed, resized or replaced.
 */
#include "platform/posix/expat_memory_budget.h"

#include <cstddef>
#include <cstring>

#include "platform/alloc_hook.h"

namespace pemu {
namespace {

thread_local CExpatMemoryBudget* tCurrent = nullptr;

// Each block carries its size and what it counts in front, so that a release or a resize
// is credited exactly.
struct BlockHead {
  std::size_t size;
  // What m_used gives back on release; 0 for the live input buffer, which BufferCount covers.
  std::size_t counted;
};
constexpr std::size_t kAlign = alignof(std::max_align_t);
// Rounded up so that the block behind the header keeps the strictest alignment: with a 16-byte
// head and alignment 16, (16 + 15) / 16 * 16 = 16.
constexpr std::size_t kHeader = (sizeof(BlockHead) + kAlign - 1) / kAlign * kAlign;
// The heap's own bookkeeping per block, besides the size word.
constexpr std::size_t kHeapOverhead = 2 * sizeof(void*);
constexpr std::size_t kOverhead = kHeader + kHeapOverhead;

void* Start(void* raw) { return static_cast<unsigned char*>(raw) + kHeader; }
void* Raw(void* block) { return static_cast<unsigned char*>(block) - kHeader; }
BlockHead HeadOf(void* block) {
  BlockHead head;
  std::memcpy(&head, Raw(block), sizeof head);
  return head;
}
void SetHead(void* block, BlockHead head) { std::memcpy(Raw(block), &head, sizeof head); }
void* Stamp(void* raw, std::size_t size, std::size_t counted) {
  void* block = Start(raw);
  SetHead(block, {size, counted});
  return block;
}
// The largest size to which kOverhead can be added without wrapping.
constexpr std::size_t kNoSize = static_cast<std::size_t>(-1) - kOverhead;

}  // namespace

CExpatMemoryBudget::CExpatMemoryBudget(std::size_t limit) noexcept
    : m_limit(limit), m_previous(tCurrent) {
  tCurrent = this;
}

CExpatMemoryBudget::~CExpatMemoryBudget() { tCurrent = m_previous; }

const XML_Memory_Handling_Suite* CExpatMemoryBudget::Suite() noexcept {
  static const XML_Memory_Handling_Suite suite{Allocate, Reallocate, Free};
  return &suite;
}

std::size_t CExpatMemoryBudget::BlockOverhead() noexcept { return kOverhead; }

// m_input stops at the cap while m_fed runs on: with 15 MiB noted, 4 MiB more bring them to 16 and
// 19 MiB. As m_input cannot pass the cap, room does not wrap.
void CExpatMemoryBudget::NoteInput(std::size_t bytes) noexcept {
  const std::size_t room = kExpatBudgetedInput - m_input;
  m_input += bytes < room ? bytes : room;
  m_fed += bytes;
}

// A block of 16384 bytes raises the limit by 16384 * 5 / 2 = 40960.
std::size_t CExpatMemoryBudget::Limit() const noexcept {
  return m_limit + m_input * kExpatBudgetHalvesPerInputByte / 2;
}

// With 16384 bytes fed and a block of 16384, a buffer of 65536 counts as 32768 plus overhead; the
// count rises as more is fed, up to the buffer's size.
std::size_t CExpatMemoryBudget::BufferCount() const noexcept {
  if (m_buffer == nullptr) return 0;
  const std::size_t held = m_fed + m_block;
  return (m_bufferSize < held ? m_bufferSize : held) + kOverhead;
}

bool CExpatMemoryBudget::Take(std::size_t size) noexcept {
  const std::size_t limit = Limit();
  const std::size_t used = m_used + BufferCount();
  // BufferCount can rise without passing through here, so used may already be over the limit;
  // testing that first keeps the subtraction from wrapping.
  if (used > limit || size > limit - used) {
    m_exceeded = true;
    return false;
  }
  m_used += size;
  return true;
}

void CExpatMemoryBudget::FreezeBuffer() noexcept {
  if (m_buffer == nullptr) return;
  // Taken while m_buffer is still set, since BufferCount gives 0 without it. The total stays the
  // same, so Take is not needed.
  const std::size_t count = BufferCount();
  SetHead(m_buffer, {m_bufferSize, count});
  m_used += count;
  m_buffer = nullptr;
}

bool CExpatMemoryBudget::ChargeCurrent(std::size_t bytes) noexcept {
  CExpatMemoryBudget* budget = tCurrent;
  return budget == nullptr || budget->Take(bytes);
}

void* CExpatMemoryBudget::Allocate(std::size_t size) {
  CExpatMemoryBudget* budget = tCurrent;
  if (size > kNoSize) return nullptr;
  if (budget != nullptr && budget->m_inBufferCall) {
    // The new input buffer: the old one, still to be copied from and freed, counts as it
    // does now; the new one by what it can hold.
    budget->FreezeBuffer();
    const std::size_t held = budget->m_fed + budget->m_block;
    const std::size_t count = (size < held ? size : held) + kOverhead;
    // Checks the fit and marks a refusal. FreezeBuffer has cleared m_buffer, so the old buffer is
    // not counted twice, and a failed malloc below leaves nothing to undo.
    if (!budget->Take(count)) return nullptr;
    budget->m_used -= count;  // counted through BufferCount from now on
    void* raw = HookedMalloc(size + kHeader);
    if (raw == nullptr) return nullptr;
    budget->m_buffer = Stamp(raw, size, 0);
    budget->m_bufferSize = size;
    return budget->m_buffer;
  }
  const std::size_t counted = size + kOverhead;
  if (budget != nullptr && !budget->Take(counted)) return nullptr;
  void* raw = HookedMalloc(size + kHeader);
  if (raw == nullptr) {
    // Only the count is undone; m_exceeded stays as it was, so the caller can tell exhaustion from
    // a refusal by the budget.
    if (budget != nullptr) budget->m_used -= counted;
    return nullptr;
  }
  return Stamp(raw, size, counted);
}

void* CExpatMemoryBudget::Reallocate(void* block, std::size_t size) {
  if (block == nullptr) return Allocate(size);
  CExpatMemoryBudget* budget = tCurrent;
  if (size > kNoSize) return nullptr;
  // Must come before the header is read, which holds 0 for a live input buffer. Afterwards the
  // block counts by its full size.
  if (budget != nullptr && block == budget->m_buffer) budget->FreezeBuffer();
  const BlockHead old = HeadOf(block);
  const std::size_t counted = size + kOverhead;
  const bool grows = counted > old.counted;
  // Only the growth is charged: from 100 to 300 bytes takes 200, as the overhead cancels out. On
  // failure the old block and its header stay valid.
  if (grows && budget != nullptr && !budget->Take(counted - old.counted)) return nullptr;
  void* raw = HookedRealloc(Raw(block), size + kHeader);
  if (raw == nullptr) {
    if (grows && budget != nullptr) budget->m_used -= counted - old.counted;
    return nullptr;
  }
  if (!grows && budget != nullptr) {
    const std::size_t back = old.counted - counted;
    // Stops at zero, because the block may have been allocated while another budget, or none, was
    // current.
    budget->m_used -= back < budget->m_used ? back : budget->m_used;
  }
  return Stamp(raw, size, counted);
}

void CExpatMemoryBudget::Free(void* block) {
  if (block == nullptr) return;
  CExpatMemoryBudget* budget = tCurrent;
  if (budget != nullptr && block == budget->m_buffer) {
    // Its bytes were not in m_used; clearing the pointer is enough to make BufferCount give 0.
    budget->m_buffer = nullptr;
  } else if (budget != nullptr) {
    const std::size_t counted = HeadOf(block).counted;
    budget->m_used -= counted < budget->m_used ? counted : budget->m_used;
  }
  HookedFree(Raw(block));
}

}  // namespace pemu
