// UTF-8 <-> UTF-16 for the posix backend: file contents, file names and the environment
// are UTF-8 here, while the core speaks UTF-16.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pemu::posix {

// Decodes UTF-8. With `strict`, malformed input (bad sequences, overlong forms, surrogates)
// fails; otherwise each bad byte becomes U+FFFD. Throws only std::bad_alloc.
bool Utf8ToUtf16(const unsigned char* data, std::size_t size, std::u16string& out, bool strict);
// Encodes UTF-16; a lone surrogate fails (it names no file). Throws only std::bad_alloc.
bool Utf16ToUtf8(std::u16string_view text, std::string& out);

}  // namespace pemu::posix
