#include "version_order.h"

#include "platform/char_class.h"

namespace pemu::service {
namespace {

// One piece as sign and magnitude digits without leading zeros (empty for zero).
struct VERSION_PIECE {
  bool negative = false;
  std::string_view digits;
};

// Takes the piece at the front of `rest` and the "." after it.
VERSION_PIECE TakePiece(std::string_view& rest) noexcept {
  VERSION_PIECE piece;
  if (rest.empty()) return piece;  // a missing piece counts as 0
  const std::size_t dot = rest.find('.');
  std::string_view text = rest.substr(0, dot);
  rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
  if (!text.empty() && text.front() == '-') {
    piece.negative = true;
    text.remove_prefix(1);
  }
  while (!text.empty() && text.front() == '0') text.remove_prefix(1);
  piece.digits = text;
  // Otherwise "-0" would sort below "0" on its sign alone.
  if (piece.digits.empty()) piece.negative = false;  // -0 is 0
  return piece;
}

// Without leading zeros the longer number is the larger (9 < 10), and at equal length text order
// is numeric order.
int CompareMagnitudes(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int ComparePieces(const VERSION_PIECE& a, const VERSION_PIECE& b) noexcept {
  if (a.negative != b.negative) return a.negative ? -1 : 1;
  const int magnitude = CompareMagnitudes(a.digits, b.digits);
  // Below zero the order flips: 5 > 3, but -5 < -3.
  return a.negative ? -magnitude : magnitude;
}

}  // namespace

bool IsDottedVersion(std::string_view text) noexcept {
  if (text.empty() || text.size() > MAX_VERSION_LENGTH) return false;
  std::size_t i = 0;
  for (;;) {
    if (i < text.size() && text[i] == '-') ++i;
    const std::size_t digitsStart = i;
    while (i < text.size() && IsAsciiDigit(text[i])) ++i;
    if (i == digitsStart) return false;
    if (i == text.size()) return true;
    if (text[i] != '.') return false;
    ++i;
  }
}

int CompareVersions(std::string_view a, std::string_view b) noexcept {
  // Runs until both are used up: "1" is higher than "1.-1", since 0 > -1.
  while (!a.empty() || !b.empty()) {
    const VERSION_PIECE left = TakePiece(a);
    const VERSION_PIECE right = TakePiece(b);
    if (const int c = ComparePieces(left, right); c != 0) return c;
  }
  return 0;
}

}  // namespace pemu::service
