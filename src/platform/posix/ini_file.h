// Reader of profile (INI) files for the posix stand-in of the profile functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pemu::posix {

// Finds `key` in the first section named `section` (ASCII case ignored, blanks around
// names and values trimmed, one pair of matching quotes around a value removed). `size`
// bytes of UTF-8 (optional BOM) or UTF-16LE with BOM; CRLF, LF or CR. Lines starting with
// ';' are comments. False when the section or key is absent. Never reads outside
// [data, data + size). Throws only std::bad_alloc.
bool FindProfileValue(const std::uint8_t* data, std::size_t size, std::u16string_view section,
                      std::u16string_view key, std::u16string& value);

// A profile value as an integer, as the platform converts it: optional sign, then "0x"
// hexadecimal, "0o" octal, "0b" binary (the prefixes in lower case only) or decimal digits up
// to the first other character, wrapping modulo 2^32 (so "-1" is 4294967295); no digits give
// 0. An empty value gives `defaultValue`.
std::uint32_t ProfileValueToInt(std::u16string_view value, int defaultValue) noexcept;

}  // namespace pemu::posix
