// expat's own memory for one document, held to a fixed budget. expat keeps structures per
// element, attribute, namespace declaration and distinct name, and buffers a whole token
// before it reports it, so without a bound a small answer of the wrong shape costs many
// times its size. A block that would pass the budget is refused, and the parse then fails
// as an unreadable document; a refusal of the allocator itself stays exhaustion.
#pragma once

#include <expat.h>

#include <cstddef>

namespace pemu {

// expat's budget grows with the document: a fixed part, enough for any answer this service
// sends many times over (its read buffer, its tag stack, the names of a few thousand
// distinct elements), and 2.5 bytes for each byte fed to it. With the body itself that is
// the promised 3.5 times the answer plus 8 MiB, whatever the document's shape. It covers a
// single token as long as the body cap allows (expat buffers a token whole, in a buffer
// that doubles, so up to 3 times its length), except an attribute value just past 8 MiB,
// which expat keeps once more and so needs 4 times its length. Input past the body cap
// earns nothing more.
inline constexpr std::size_t kExpatFixedBudget = 8u * 1024 * 1024;
// Bytes of budget per byte fed, in halves.
inline constexpr std::size_t kExpatBudgetHalvesPerInputByte = 5;
inline constexpr std::size_t kExpatBudgetedInput = 16u * 1024 * 1024;

// The budget of the parse running on this thread, from construction to destruction (its
// fixed part `limit`, grown by NoteInput); the
// parser must be freed before it ends. expat's allocation hooks carry no context, hence
// one current budget per thread (an earlier one comes back when this one ends).
class CExpatMemoryBudget {
 public:
  explicit CExpatMemoryBudget(std::size_t limit) noexcept;
  ~CExpatMemoryBudget();
  CExpatMemoryBudget(const CExpatMemoryBudget&) = delete;
  CExpatMemoryBudget& operator=(const CExpatMemoryBudget&) = delete;

  // `bytes` more of the document were fed to the parser: the budget grows by its multiple,
  // up to what the budgeted input allows.
  void NoteInput(std::size_t bytes) noexcept;

  // The allocation functions to hand XML_ParserCreate_MM.
  static const XML_Memory_Handling_Suite* Suite() noexcept;
  // True once a block was refused because it would have passed the budget.
  bool Exceeded() const noexcept { return m_exceeded; }

 private:
  static void* Allocate(std::size_t size);
  static void* Reallocate(void* block, std::size_t size);
  static void Free(void* block);
  bool Take(std::size_t size) noexcept;

  std::size_t m_limit;
  std::size_t m_used = 0;
  std::size_t m_input = 0;
  bool m_exceeded = false;
  CExpatMemoryBudget* m_previous;
};

}  // namespace pemu
