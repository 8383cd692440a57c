// The size the C heap gave a block, so that the allocation hook can count the bytes a
// query holds without keeping sizes of its own.
#pragma once

#include <cstddef>

namespace pemu {

// The usable size of a block from malloc or realloc; 0 for null.
std::size_t AllocatedBlockSize(void* block) noexcept;

}  // namespace pemu
