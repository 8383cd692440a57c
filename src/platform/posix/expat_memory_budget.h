// The reading's own memory for one document, held to a budget that grows with the bytes
// fed. expat keeps structures per element, attribute, namespace declaration and distinct
// name, and buffers a whole token before it reports it, so without a bound a small answer
// of the wrong shape costs many times its size. A block that would pass the budget is
// refused, and the parse then fails as an unreadable document; a refusal of the allocator
// itself stays exhaustion. The text the reader converts into a handler's gathered string
// is charged to the same budget, so that a long value is refused rather than held twice.
#pragma once

#include <expat.h>

#include <cstddef>

namespace pemu {

// The promise is a peak within 3.5 times the answer plus 8 MiB. The body is held once
// beside the reading; of the 8 MiB, the process's own (a small host with the C and C++
// runtimes and expat loaded holds some 3.3 MiB) and the reader's buffers outside expat
// take 3.5, and the budget has the other 4.5: its fixed part, enough for any answer this
// service sends many times over (expat's buffer for a read block, its tables and pools,
// the names of some thousand distinct elements), and enough that an attribute value of
// any length the body allows reads (expat keeps it in a block that doubles, which just
// past 8 MiB is 16 MiB beside the 8 in its input buffer). Each byte fed adds 2.5 bytes,
// so that with the body the reading stays within the line for any shape. Input past the
// body cap earns nothing more.
inline constexpr std::size_t kExpatFixedBudget = 4608u * 1024;
// Bytes of budget per byte fed, in halves.
inline constexpr std::size_t kExpatBudgetHalvesPerInputByte = 5;
inline constexpr std::size_t kExpatBudgetedInput = 16u * 1024 * 1024;

// The budget of the parse running on this thread, from construction to destruction (its
// fixed part `limit`, grown by NoteInput); the parser must be freed before it ends.
// expat's allocation hooks carry no context, hence one current budget per thread (an
// earlier one comes back when this one ends).
class CExpatMemoryBudget {
 public:
  explicit CExpatMemoryBudget(std::size_t limit) noexcept;
  ~CExpatMemoryBudget();
  CExpatMemoryBudget(const CExpatMemoryBudget&) = delete;
  CExpatMemoryBudget& operator=(const CExpatMemoryBudget&) = delete;

  // `bytes` more of the document were fed to the parser: the budget grows by its multiple,
  // up to what the budgeted input allows.
  void NoteInput(std::size_t bytes) noexcept;

  // Around the call that asks expat for room for the next block: a block expat takes
  // during it is its input buffer, which it fills only with bytes fed, so it counts by
  // what it can hold of them (at most all the input so far and one block more), not by
  // its size. expat doubles the buffer for a long token, and pages it never writes cost
  // nothing; counting them would refuse a long token the peak has room for.
  void BeginInputBuffer(std::size_t block) noexcept {
    m_inBufferCall = true;
    m_block = block;
  }
  void EndInputBuffer() noexcept { m_inBufferCall = false; }

  // Memory the reading keeps outside expat for the rest of the parse (text converted into
  // a handler's gathered string), counted against the budget current on this thread;
  // false, and that budget exceeded, when it does not fit. True when no budget is current.
  static bool ChargeCurrent(std::size_t bytes) noexcept;

  // The allocation functions to hand XML_ParserCreate_MM.
  static const XML_Memory_Handling_Suite* Suite() noexcept;
  // True once a block or a charge was refused because it would have passed the budget.
  bool Exceeded() const noexcept { return m_exceeded; }
  // What each block costs besides its size: its size word and the heap's own bookkeeping.
  static std::size_t BlockOverhead() noexcept;

 private:
  static void* Allocate(std::size_t size);
  static void* Reallocate(void* block, std::size_t size);
  static void Free(void* block);
  bool Take(std::size_t size) noexcept;
  std::size_t Limit() const noexcept;
  // What the input buffer counts now.
  std::size_t BufferCount() const noexcept;
  // Stops counting `block` as the input buffer: from now on it counts as it does now.
  void FreezeBuffer() noexcept;

  std::size_t m_limit;
  std::size_t m_used = 0;  // every block but the input buffer, and the charges
  std::size_t m_input = 0;  // fed, up to the budgeted input
  std::size_t m_fed = 0;  // fed in all
  bool m_exceeded = false;
  bool m_inBufferCall = false;
  std::size_t m_block = 0;
  void* m_buffer = nullptr;  // expat's input buffer, while it is one
  std::size_t m_bufferSize = 0;
  CExpatMemoryBudget* m_previous;
};

}  // namespace pemu
