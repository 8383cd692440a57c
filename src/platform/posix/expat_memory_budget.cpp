/*
 * Counts the bytes expat asks for against a limit that grows with the input, and refuses a request
 * that would pass it. The constructor makes the object the thread's current budget and the
 * destructor puts the previous one back, so nested budgets must end in reverse order. The static
 * allocation functions find the budget through that pointer; without one they allocate uncounted.
 */
#include "platform/posix/expat_memory_budget.h"

#include <cstddef>
#include <cstring>

#include "platform/alloc_hook.h"

namespace pemu {
namespace {

thread_local CExpatMemoryBudget* tCurrent = nullptr;

// Each block carries its size in front, so that a release or a resize is counted exactly.
constexpr std::size_t kHeader = alignof(std::max_align_t) > sizeof(std::size_t)
                                    ? alignof(std::max_align_t)
                                    : sizeof(std::size_t);

void* Start(void* raw) { return static_cast<unsigned char*>(raw) + kHeader; }
void* Raw(void* block) { return static_cast<unsigned char*>(block) - kHeader; }
std::size_t SizeOf(void* block) {
  std::size_t size;
  std::memcpy(&size, Raw(block), sizeof size);
  return size;
}
void* Stamp(void* raw, std::size_t size) {
  std::memcpy(raw, &size, sizeof size);
  return Start(raw);
}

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

void CExpatMemoryBudget::NoteInput(std::size_t bytes) noexcept {
  // m_input never passes the cap, so this cannot wrap.
  const std::size_t room = kExpatBudgetedInput - m_input;
  const std::size_t counted = bytes < room ? bytes : room;
  m_input += counted;
}

bool CExpatMemoryBudget::Take(std::size_t size) noexcept {
  // With a fixed part of 8 MiB, 4 MiB of input gives 8 + 4 * 5 / 2 = 18 MiB.
  const std::size_t limit = m_limit + m_input * kExpatBudgetHalvesPerInputByte / 2;
  // Compared by subtraction, because m_used + size could overflow.
  if (m_used > limit || size > limit - m_used) {
    m_exceeded = true;
    return false;
  }
  m_used += size;
  return true;
}

void* CExpatMemoryBudget::Allocate(std::size_t size) {
  CExpatMemoryBudget* budget = tCurrent;
  if (size > static_cast<std::size_t>(-1) - kHeader) return nullptr;
  if (budget != nullptr && !budget->Take(size)) return nullptr;
  void* raw = HookedMalloc(size + kHeader);
  if (raw == nullptr) {
    // The charge was taken before the allocation, so a failure hands it back.
    if (budget != nullptr) budget->m_used -= size;
    return nullptr;
  }
  return Stamp(raw, size);
}

void* CExpatMemoryBudget::Reallocate(void* block, std::size_t size) {
  if (block == nullptr) return Allocate(size);
  CExpatMemoryBudget* budget = tCurrent;
  const std::size_t old = SizeOf(block);
  if (size > static_cast<std::size_t>(-1) - kHeader) return nullptr;
  // Only the difference is charged: growing from 100 to 150 bytes takes 50. A shrink is credited
  // after the allocator succeeds, since on failure the old block and its recorded size remain in
  // force.
  if (size > old && budget != nullptr && !budget->Take(size - old)) return nullptr;
  void* raw = HookedRealloc(Raw(block), size + kHeader);
  if (raw == nullptr) {
    if (size > old && budget != nullptr) budget->m_used -= size - old;
    return nullptr;
  }
  if (size < old && budget != nullptr) budget->m_used -= old - size;
  return Stamp(raw, size);
}

void CExpatMemoryBudget::Free(void* block) {
  if (block == nullptr) return;
  CExpatMemoryBudget* budget = tCurrent;
  const std::size_t size = SizeOf(block);
  // Stops at zero, as the block may have been allocated while this budget was not current.
  if (budget != nullptr) budget->m_used -= size < budget->m_used ? size : budget->m_used;
  HookedFree(Raw(block));
}

}  // namespace pemu
