// Runs a program as a child process: either to its end, collecting its output, or as a
// server whose first line of output is awaited and which is stopped by a signal.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace pemu::test {

struct PROGRAM_RUN {
  int exitCode = -1;  // -1 when it did not exit normally in time
  std::string out;
  std::string err;
};

// Where a program's standard output goes: a pipe the caller reads, /dev/full (every write
// fails for want of space), or nowhere (the descriptor is closed).
enum class STANDARD_OUTPUT { kPipe, kFull, kClosed };

// Runs `program` with `args` to its end (at most `timeoutMs`).
PROGRAM_RUN RunProgram(const std::string& program, const std::vector<std::string>& args,
                       int timeoutMs = 10000, STANDARD_OUTPUT output = STANDARD_OUTPUT::kPipe);

class CServerProcess {
 public:
  CServerProcess() = default;
  ~CServerProcess();
  CServerProcess(const CServerProcess&) = delete;
  CServerProcess& operator=(const CServerProcess&) = delete;

  // Starts it and waits (at most `timeoutMs`) for its first line of standard output.
  // Its standard error stays the test's.
  bool Start(const std::string& program, const std::vector<std::string>& args,
             int timeoutMs = 10000);
  const std::string& FirstLine() const { return m_firstLine; }

  // Sends `signal` and waits at most `timeoutMs` for the exit; the exit code, or -1 when
  // it ended otherwise or not in time (then it is killed).
  int Stop(int signal, int timeoutMs = 5000);

 private:
  pid_t m_pid = -1;
  int m_out = -1;
  std::string m_firstLine;
};

}  // namespace pemu::test
