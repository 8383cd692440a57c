// Standard output as the tools use it: whatever they write reaches the reader, or the loss
// is reported ("<program>: write error: <reason>") and the program exits 1.
#pragma once

#include <string_view>

namespace pemu::tool {

// Opens /dev/null on each of descriptors 0-2 that was closed at start, so that no socket or
// file the program opens takes its number. Output descriptors are opened read-only and
// input write-only: a closed standard output still fails the first write to it.
void KeepStandardDescriptors() noexcept;

// Writes `text` to standard output and flushes it. On failure prints the write error with
// its reason on standard error and returns false.
bool WriteOut(const char* program, std::string_view text) noexcept;

}  // namespace pemu::tool
