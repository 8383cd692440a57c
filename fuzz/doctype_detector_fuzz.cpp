// The prolog scan that finds a document type declaration, over arbitrary bytes: the first
// byte picks the piece size. Whole and in pieces it must decide the same, a decision must
// stay, and a declaration that expat reads in a document starting the way the scan knows
// (a byte-order mark or "<", in UTF-8 or UTF-16) must never be missed.
#include <expat.h>

#include <cstddef>
#include <cstdint>

#include "platform/doctype_detector.h"

namespace {

using Verdict = pemu::CDoctypeDetector::Verdict;

void XMLCALL OnDoctype(void* seen, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  *static_cast<bool*>(seen) = true;
}

// Whether expat reports a declaration in the document, read with its own defaults.
bool ExpatSeesDoctype(const std::uint8_t* data, std::size_t size) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  if (parser == nullptr) return false;
  bool seen = false;
  XML_SetUserData(parser, &seen);
  XML_SetStartDoctypeDeclHandler(parser, OnDoctype);
  XML_Parse(parser, reinterpret_cast<const char*>(data), static_cast<int>(size), XML_TRUE);
  XML_ParserFree(parser);
  return seen;
}

bool StartsAsTheScanKnows(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return false;
  const std::uint8_t a = data[0], b = data[1];
  if ((a == 0xFF && b == 0xFE) || (a == 0xFE && b == 0xFF) || (a == '<' && b == 0) ||
      (a == 0 && b == '<')) {
    return true;
  }
  return a != 0 && b != 0;  // one byte per unit
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 1 << 20) return 0;
  const std::size_t step = data[0] == 0 ? 1 : data[0];
  ++data;
  --size;
  pemu::CDoctypeDetector whole;
  const Verdict verdict = whole.Feed(data, size);
  pemu::CDoctypeDetector pieces;
  Verdict first = Verdict::Undecided;
  for (std::size_t at = 0; at < size; at += step) {
    const Verdict now = pieces.Feed(data + at, size - at < step ? size - at : step);
    if (first != Verdict::Undecided && now != first) __builtin_trap();
    if (first == Verdict::Undecided) first = now;
  }
  if (pieces.Current() != verdict || whole.Current() != verdict) __builtin_trap();
  if (verdict != Verdict::Doctype && StartsAsTheScanKnows(data, size) &&
      ExpatSeesDoctype(data, size)) {
    __builtin_trap();
  }
  return 0;
}
