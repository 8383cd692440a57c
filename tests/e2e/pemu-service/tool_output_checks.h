// What both tools owe the person at the shell, checked the same way for each: output that
// is lost is reported, and --help fits a terminal of 80 columns.
#pragma once

#include <string>
#include <vector>

namespace pemu::test {

// Runs `program` with each argument list, its standard output on /dev/full and then closed:
// each run must exit 1 with "<name>: write error: <reason>" as all it says on standard error.
void ExpectLostOutputReported(const std::string& program, const std::string& name,
                              const std::vector<std::vector<std::string>>& runs);

// Every line of `program --help` within 79 columns, and some text at all.
void ExpectHelpWithin79Columns(const std::string& program);

}  // namespace pemu::test
