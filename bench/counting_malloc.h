// Heap requests (malloc, calloc, realloc) made on the calling thread between a start and a
// stop, whoever in the process makes them.
#pragma once

namespace pemu::bench {

void StartCountingAllocations() noexcept;
// The requests counted since the start; counting stops.
long StopCountingAllocations() noexcept;

}  // namespace pemu::bench
