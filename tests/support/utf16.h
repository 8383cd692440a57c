// Small helpers for tests that compare UTF-16 text.
#pragma once

#include <string>
#include <string_view>

namespace pemu::test {

// ASCII or UTF-8 text shown as UTF-16 (tests only pass ASCII or well-formed UTF-8).
std::u16string U16(std::string_view utf8);
// UTF-16 text as UTF-8, for readable assertion messages; lone surrogates become U+FFFD.
std::string U8(std::u16string_view utf16);

}  // namespace pemu::test
