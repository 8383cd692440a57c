// The text of the files the posix stand-ins read (registry exports, profile files), and the
// little-endian UTF-16 the registry stores strings as.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/utf_text.h"

namespace pemu::posix {

// Appends the units of `size` bytes of UTF-16LE (low byte first). A last lone byte is
// malformed: U+FFFD under kReplace, and under kRefuse false with `text` as it was.
bool AppendUtf16FromLittleEndian(std::u16string& text, const std::uint8_t* data,
                                 std::size_t size, OnMalformed rule);
// Appends the UTF-16LE bytes of `text`.
void AppendLittleEndian(std::vector<std::uint8_t>& bytes, std::u16string_view text);

// The text of a file's `size` bytes: UTF-16LE when they start with its byte order mark
// (FF FE), otherwise UTF-8 with or without its mark (EF BB BF); the mark is not part of the
// text. `rule` says what malformed input does, as above. Throws only std::bad_alloc.
bool DecodeTextFile(const std::uint8_t* data, std::size_t size, OnMalformed rule,
                    std::u16string& text);

}  // namespace pemu::posix
