#include "service_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace pemu::test {
namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as waiting for ever. A remainder under one
// millisecond counts as 0.
int MsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// fork and exec with the given descriptors as standard output and error (-1: inherit),
// or standard output sent elsewhere.
pid_t Spawn(const std::string& program, const std::vector<std::string>& args, int out, int err,
            STANDARD_OUTPUT output = STANDARD_OUTPUT::kPipe) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (out >= 0) dup2(out, STDOUT_FILENO);
    if (err >= 0) dup2(err, STDERR_FILENO);
    if (output == STANDARD_OUTPUT::kClosed) close(STDOUT_FILENO);
    if (output == STANDARD_OUTPUT::kFull) {
      const int full = open("/dev/full", O_WRONLY);
      if (full < 0) _exit(126);
      dup2(full, STDOUT_FILENO);
      close(full);
    }
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

// Waits for `pid` until `deadline`; its exit code, or -1.
int WaitExit(pid_t pid, Clock::time_point deadline) {
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (r < 0) return -1;
    if (MsLeft(deadline) == 0) {
      kill(pid, SIGKILL);
      // Reaps the killed child, so no zombie stays behind.
      waitpid(pid, &status, 0);
      return -1;
    }
    poll(nullptr, 0, 10);
  }
}

}  // namespace

PROGRAM_RUN RunProgram(const std::string& program, const std::vector<std::string>& args,
                       int timeoutMs, STANDARD_OUTPUT output) {
  PROGRAM_RUN run;
  int out[2];
  int err[2];
  if (pipe2(out, O_CLOEXEC) != 0) return run;
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return run;
  }
  const pid_t pid = Spawn(program, args, out[1], err[1], output);
  close(out[1]);
  close(err[1]);
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open = 2;
  while (open > 0 && MsLeft(deadline) > 0) {
    if (poll(fds, 2, MsLeft(deadline)) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char block[4096];
      const ssize_t n = read(fds[i].fd, block, sizeof block);
      if (n > 0) {
        sinks[i]->append(block, static_cast<std::size_t>(n));
      } else {
        fds[i].fd = -1;
        --open;
      }
    }
  }
  close(out[0]);
  close(err[0]);
  if (pid > 0) run.exitCode = WaitExit(pid, deadline);
  return run;
}

CServerProcess::~CServerProcess() {
  if (m_pid > 0) Stop(SIGKILL, 2000);
  if (m_out >= 0) close(m_out);
}

bool CServerProcess::Start(const std::string& program, const std::vector<std::string>& args,
                           int timeoutMs) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return false;
  m_pid = Spawn(program, args, out[1], -1);
  close(out[1]);
  m_out = out[0];
  if (m_pid <= 0) return false;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (MsLeft(deadline) > 0) {
    pollfd fd{m_out, POLLIN, 0};
    if (poll(&fd, 1, MsLeft(deadline)) <= 0) continue;
    char c;
    // One byte at a time, so nothing past the newline is taken; an end of output before it is a
    // failed start.
    if (read(m_out, &c, 1) != 1) return false;
    if (c == '\n') return true;
    m_firstLine += c;
  }
  return false;
}

int CServerProcess::Stop(int signal, int timeoutMs) {
  if (m_pid <= 0) return -1;
  kill(m_pid, signal);
  const int code = WaitExit(m_pid, Clock::now() + std::chrono::milliseconds(timeoutMs));
  // A reaped pid may be reused, so it must not be signalled again.
  m_pid = -1;
  return code;
}

}  // namespace pemu::test
