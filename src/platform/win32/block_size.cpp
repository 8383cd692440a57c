/*
 * Reports a heap block's size through _msize, giving 0 for null.
 */
#include "platform/block_size.h"

#include <malloc.h>

namespace pemu {

std::size_t AllocatedBlockSize(void* block) noexcept {
  return block != nullptr ? ::_msize(block) : 0;
}

}  // namespace pemu
