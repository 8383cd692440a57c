// The text conventions of the test case files (tests/http/cases, tests/e2e/hostile):
// escapes \r \n \t \\ \xHH anywhere; a value of "<<" is the block of lines up to ">>", each
// ending in CR LF unless it ends in a lone "\"; a trailing lone "\" on a one-line value only
// marks where it ends.
#pragma once

#include <istream>
#include <string>

namespace pemu::test {

// The next "key rest" line, passing over blank lines and "#" comments; false at the end.
bool NextCaseLine(std::istream& in, std::string& key, std::string& rest);
std::string CaseUnescape(const std::string& text);
// The lines of a block up to ">>" (the "<<" line already read).
std::string CaseBlock(std::istream& in);
// `rest` of a "key rest" line: its text, or the block that follows when it is "<<".
std::string CaseValue(std::istream& in, const std::string& rest);
// "N TEXT": TEXT (escapes allowed) N times.
std::string CaseRepeated(const std::string& rest);

}  // namespace pemu::test
