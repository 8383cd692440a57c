// Whole-file reads for the posix stand-ins, which read their files afresh on every call.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace pemu::posix {

enum class FileRead { Ok, Missing, TooLarge, Failed };

// Reads the whole file at `path` (UTF-8; null or empty names none) if it is a regular file of at most `limit` bytes;
// anything else in its place (a FIFO, a device, a folder) is Failed, without waiting on it.
// Throws only std::bad_alloc.
FileRead ReadWholeFile(const char* path, std::size_t limit, std::vector<unsigned char>& out);

}  // namespace pemu::posix
