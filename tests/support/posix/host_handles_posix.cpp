/*
 * Reads the open descriptors from /proc, tests the close-on-exec flag for inheritance, and spawns
 * a real child that holds whatever it inherited until the destructor kills it.
 */
#include "support/host_handles.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

extern char** environ;

namespace pemu::test {

std::vector<std::uintptr_t> OpenHandleValues() {
  std::vector<std::uintptr_t> open;
  DIR* listing = ::opendir("/proc/self/fd");
  if (listing == nullptr) return open;
  const int own = ::dirfd(listing);
  while (const dirent* entry = ::readdir(listing)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    const int fd = std::atoi(entry->d_name);
    // The listing's own descriptor is closed before returning, so it is not reported.
    if (fd != own) open.push_back(static_cast<std::uintptr_t>(fd));
  }
  ::closedir(listing);
  // Directory order is not promised to be numeric.
  std::sort(open.begin(), open.end());
  return open;
}

bool Inheritable(std::uintptr_t value) {
  const int flags = ::fcntl(static_cast<int>(value), F_GETFD);
  // fcntl gives -1 for a value that is not open, which counts as not inheritable.
  return flags >= 0 && (flags & FD_CLOEXEC) == 0;
}

// A program that only waits: what it inherited stays open until it is killed.
ChildProcess::ChildProcess() {
  char program[] = "/bin/sleep";
  char seconds[] = "60";
  char* arguments[] = {program, seconds, nullptr};
  pid_t pid = 0;
  if (::posix_spawn(&pid, program, nullptr, nullptr, arguments, environ) != 0) return;
  process_ = static_cast<std::uintptr_t>(pid);
  started_ = true;
}

ChildProcess::~ChildProcess() {
  if (!started_) return;
  const pid_t pid = static_cast<pid_t>(process_);
  ::kill(pid, SIGKILL);
  // Waiting after the kill reaps the child, so no zombie is left.
  int status = 0;
  ::waitpid(pid, &status, 0);
}

}  // namespace pemu::test
