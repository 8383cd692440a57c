// expat's own memory for one document, held to a fixed budget. expat keeps structures per
// element, attribute, namespace declaration and distinct name, and buffers a whole token
// before it reports it, so without a bound a small answer of the wrong shape costs many
// times its size. A block that would pass the budget is refused, and the parse then fails
// as an unreadable document; a refusal of the allocator itself stays exhaustion.
#pragma once

#include <expat.h>

#include <cstddef>

namespace pemu {

// Enough for any answer this service sends many times over: expat's read buffer, its tag
// stack and the names of a few thousand distinct elements.
inline constexpr std::size_t kExpatMemoryBudget = 4u * 1024 * 1024;

// The budget of the parse running on this thread, from construction to destruction; the
// parser must be freed before it ends. expat's allocation hooks carry no context, hence
// one current budget per thread (an earlier one comes back when this one ends).
class CExpatMemoryBudget {
 public:
  explicit CExpatMemoryBudget(std::size_t limit) noexcept;
  ~CExpatMemoryBudget();
  CExpatMemoryBudget(const CExpatMemoryBudget&) = delete;
  CExpatMemoryBudget& operator=(const CExpatMemoryBudget&) = delete;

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
  bool m_exceeded = false;
  CExpatMemoryBudget* m_previous;
};

}  // namespace pemu
