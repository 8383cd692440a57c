// Decimal text of an integer, written by the library itself: the C library's printf family
// would bring its whole formatter (floating point, locales, wide streams) into the DLL for
// the two numbers the library ever writes, a port and the pieces of a version.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pemu {

// Writes `value` in decimal into `out` with a terminating NUL, as printf's "%0<width>d"
// does: a '-' first for a negative value, then zeros up to `width` characters in all.
// Returns the number of characters before the NUL, or 0 (and writes nothing) when they
// and the NUL do not fit in `capacity`.
std::size_t FormatDecimal(std::int64_t value, std::size_t width, char* out,
                          std::size_t capacity) noexcept;

}  // namespace pemu
