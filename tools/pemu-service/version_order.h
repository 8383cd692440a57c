// Dotted numeric versions ("2.0.0", "01.02.03", "-1.5.7") and their order.
#pragma once

#include <cstddef>
#include <string_view>

namespace pemu::service {

// Longer texts are refused: the client sends at most 19 characters, and a bound keeps
// catalog lines and fault texts short.
inline constexpr std::size_t MAX_VERSION_LENGTH = 64;

// True when `text` is one or more pieces separated by ".", each an optional "-" followed
// by one or more decimal digits, and no longer than MAX_VERSION_LENGTH.
bool IsDottedVersion(std::string_view text) noexcept;

// Negative, zero or positive as `a` is lower than, equal to or higher than `b`. Both must
// be dotted versions. Pieces compare as whole numbers whatever their digit count
// ("01" == "1", "10" > "9", "-0" == "0"); a piece that one side lacks counts as 0.
int CompareVersions(std::string_view a, std::string_view b) noexcept;

}  // namespace pemu::service
