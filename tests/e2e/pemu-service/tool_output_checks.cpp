#include "tool_output_checks.h"

#include <gtest/gtest.h>

#include <utility>

#include "service_process.h"

namespace pemu::test {

void ExpectLostOutputReported(const std::string& program, const std::string& name,
                              const std::vector<std::vector<std::string>>& runs) {
  const std::pair<STANDARD_OUTPUT, std::string> outputs[] = {
      {STANDARD_OUTPUT::kFull, "No space left on device"},
      {STANDARD_OUTPUT::kClosed, "Bad file descriptor"}};
  for (const auto& args : runs) {
    for (const auto& [output, reason] : outputs) {
      SCOPED_TRACE(args.front() + " " + reason);
      const PROGRAM_RUN run = RunProgram(program, args, 10000, output);
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_EQ(run.err, name + ": write error: " + reason + "\n");
    }
  }
}

void ExpectHelpWithin79Columns(const std::string& program) {
  const PROGRAM_RUN help = RunProgram(program, {"--help"});
  std::size_t start = 0;
  for (std::size_t end; (end = help.out.find('\n', start)) != std::string::npos; start = end + 1) {
    EXPECT_LE(end - start, 79u) << help.out.substr(start, end - start);
  }
  EXPECT_GT(start, 0u) << "no help text";
}

}  // namespace pemu::test
