#include "standard_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace pemu::tool {

void KeepStandardDescriptors() noexcept {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() returns the lowest free number, which is `fd` while the lower ones are open.
    const int opened = open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

bool WriteOut(const char* program, std::string_view text) noexcept {
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  int error = errno;
  if (std::fflush(stdout) == 0 && written && !std::ferror(stdout)) return true;
  if (error == 0) error = errno;
  std::fprintf(stderr, "%s: write error: %s\n", program,
               error != 0 ? std::strerror(error) : "output lost");
  return false;
}

}  // namespace pemu::tool
