// One parse's memory for expat: the parser asks for dozens of small blocks per document
// (hash tables, pools, its buffer) and gives them all back at the end. The first of them are
// cut from one chunk that goes back whole when the parse ends; once the chunk is used up,
// blocks come from the heap as before, so the chunk bounds what the arena can hold back.
// The parser's memory functions reach the arena of the parse running on the calling thread.
// Under AddressSanitizer the arena stays off, so that every block keeps its own bounds.
#pragma once

#include <expat.h>

#include <cstddef>

namespace pemu {

class CExpatArena {
 public:
  CExpatArena() noexcept;
  // Frees the chunk: every parser using it must be freed first.
  ~CExpatArena();
  CExpatArena(const CExpatArena&) = delete;
  CExpatArena& operator=(const CExpatArena&) = delete;

  // The memory functions to create a parser with. They use the arena made current on the
  // calling thread, and the heap (through the allocation hook) for everything else.
  static const XML_Memory_Handling_Suite* Suite() noexcept;

  // Makes `arena` the calling thread's current one while it lives; nests.
  class Scope {
   public:
    explicit Scope(CExpatArena& arena) noexcept;
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    CExpatArena* previous_;
  };

  void* Allocate(std::size_t size) noexcept;
  void* Reallocate(void* block, std::size_t size) noexcept;
  void Release(void* block) noexcept;

 private:
  bool Holds(const void* block) const noexcept;

  unsigned char* chunk_ = nullptr;
  std::size_t used_ = 0;
  // Offset of the last block cut, so that it can grow or be given back in place.
  std::size_t last_ = static_cast<std::size_t>(-1);
  bool tried_ = false;
};

}  // namespace pemu
