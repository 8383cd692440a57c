// UTF-8 as expat reports it (already checked by expat) appended to UTF-16 text.
#pragma once

#include <cstddef>
#include <string>

namespace pemu {

// Appends the UTF-16 form of `length` bytes of well-formed UTF-8. May throw std::bad_alloc.
void AppendUtf16FromUtf8(std::u16string& out, const char* text, std::size_t length);

}  // namespace pemu
