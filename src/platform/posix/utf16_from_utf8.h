// UTF-8 as expat reports it (already checked by expat) appended to UTF-16 text.
#pragma once

#include <cstddef>
#include <string>

namespace pemu {

// Writes the UTF-16 form of `length` bytes of well-formed UTF-8 to `out`, which has room for
// `length` units (never more are needed); returns the units written.
std::size_t ConvertUtf8ToUtf16(char16_t* out, const char* text, std::size_t length) noexcept;

// Appends the UTF-16 form of `length` bytes of well-formed UTF-8. May throw std::bad_alloc.
void AppendUtf16FromUtf8(std::u16string& out, const char* text, std::size_t length);

}  // namespace pemu
