// The character classes the parsers share, each named by what it holds, for 8-bit and
// UTF-16 text alike. Only ASCII units ever belong to a class.
#pragma once

namespace pemu {

// Space and horizontal tab: HTTP's optional white space (OWS), the blanks of a .reg line
// and those around the entries of the proxy lists.
template <class C>
constexpr bool IsSpaceOrTab(C c) noexcept {
  return c == C(' ') || c == C('\t');
}

// Space, tab, CR and LF: XML's white space, and what is trimmed around a redirect's target.
template <class C>
constexpr bool IsSpaceTabOrLineEnd(C c) noexcept {
  return IsSpaceOrTab(c) || c == C('\r') || c == C('\n');
}

// The C library's white space in its "C" locale (space, \t, \n, \v, \f, \r): what the
// number conversions of C and of Windows skip, and what a profile file trims.
template <class C>
constexpr bool IsCSpace(C c) noexcept {
  return IsSpaceTabOrLineEnd(c) || c == C('\v') || c == C('\f');
}

template <class C>
constexpr bool IsAsciiDigit(C c) noexcept {
  return c >= C('0') && c <= C('9');
}

template <class C>
constexpr bool IsAsciiLetter(C c) noexcept {
  return (c >= C('a') && c <= C('z')) || (c >= C('A') && c <= C('Z'));
}

// The value of a hexadecimal digit (either case), or -1 for any other unit.
template <class C>
constexpr int HexDigitValue(C c) noexcept {
  if (c >= C('0') && c <= C('9')) return static_cast<int>(c - C('0'));
  if (c >= C('a') && c <= C('f')) return static_cast<int>(c - C('a')) + 10;
  if (c >= C('A') && c <= C('F')) return static_cast<int>(c - C('A')) + 10;
  return -1;
}

}  // namespace pemu
