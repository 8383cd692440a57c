/*
 * Turns the two failure enums into fixed names by using the value as an index into a table, so
 * each table must keep its enum's order.
 */
#include "http/http_failure.h"

#include <cstddef>

namespace pemu {
namespace {

template <class E, std::size_t N>
const char* NameOf(E value, const char* const (&names)[N]) noexcept {
  const auto index = static_cast<std::size_t>(value);
  // A negative value wraps to a huge index, so this one comparison refuses both ends.
  return index < N ? names[index] : nullptr;
}

}  // namespace

const char* AnswerFailureName(AnswerFailure failure) noexcept {
  static const char* const kNames[] = {
      "none",         "status-line",   "field-line",       "bare-cr",        "bare-lf",
      "line-too-long", "head-too-large", "too-many-lines", "too-many-interim", "framing",
      "content-length", "body-too-large", "chunk-size",    "chunk-extension", "chunk-end",
      "incomplete",   "out-of-memory",
  };
  // Stops the build when an enumerator is added without its name, as long as kOutOfMemory stays
  // last; two names swapped would still compile.
  static_assert(sizeof kNames / sizeof *kNames == static_cast<std::size_t>(AnswerFailure::kOutOfMemory) + 1);
  return NameOf(failure, kNames);
}

const char* HttpFailureName(HttpFailure failure) noexcept {
  static const char* const kNames[] = {
      "none",   "unusable-request", "head-not-written",     "connect",
      "send",   "receive",          "answer",               "status",
      "conflicting-location", "too-many-redirects", "bad-redirect", "deadline",
      "out-of-memory",
  };
  static_assert(sizeof kNames / sizeof *kNames == static_cast<std::size_t>(HttpFailure::kOutOfMemory) + 1);
  return NameOf(failure, kNames);
}

}  // namespace pemu
