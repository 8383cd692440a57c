// Names the answer and fault readers compare against: the SOAP 1.1 envelope namespace, the
// XML Schema instance namespace, and a unit-by-unit comparison of UTF-16 names.
#pragma once

#include <cstddef>
#include <cstring>

namespace pemu {

inline constexpr char16_t kEnvelopeNamespace[] = u"http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr int kEnvelopeNamespaceLength = 41;
inline constexpr char16_t kInstanceNamespace[] = u"http://www.w3.org/2001/XMLSchema-instance";
inline constexpr int kInstanceNamespaceLength = 41;
static_assert(sizeof(kEnvelopeNamespace) / sizeof(char16_t) - 1 == kEnvelopeNamespaceLength);
static_assert(sizeof(kInstanceNamespace) / sizeof(char16_t) - 1 == kInstanceNamespaceLength);

// True when `text` of `length` units equals the literal `name`: same length, same units,
// case-sensitive.
template <std::size_t N>
bool NameIs(const char16_t* text, int length, const char16_t (&name)[N]) noexcept {
  if (length != static_cast<int>(N - 1)) return false;
  return N == 1 || (text != nullptr && std::memcmp(text, name, (N - 1) * sizeof(char16_t)) == 0);
}

inline bool IsEnvelopeNamespace(const char16_t* uri, int length) noexcept {
  return NameIs(uri, length, kEnvelopeNamespace);
}

// The strict boolean of the readers: exactly "true" or "1".
inline bool IsTrueText(const char16_t* text, int length) noexcept {
  return NameIs(text, length, u"true") || NameIs(text, length, u"1");
}

}  // namespace pemu
