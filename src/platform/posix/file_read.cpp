#include "platform/posix/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace pemu::posix {
namespace {
class CFd {
 public:
  explicit CFd(int fd) noexcept : fd_(fd) {}
  ~CFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  CFd(const CFd&) = delete;
  CFd& operator=(const CFd&) = delete;
  int Get() const noexcept { return fd_; }

 private:
  int fd_;
};
}  // namespace

FileRead ReadWholeFile(const char* path, std::size_t limit, std::vector<unsigned char>& out) {
  out.clear();
  if (path == nullptr || *path == '\0') return FileRead::Missing;
  // Opened without blocking: a FIFO or a device in the file's place would otherwise hold the
  // query in open() until some writer came along. Only a regular file is read.
  CFd fd(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.Get() < 0) return errno == ENOENT || errno == ENOTDIR ? FileRead::Missing : FileRead::Failed;
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return FileRead::Failed;
  // The size is only a hint (the file may change under us); the limit is enforced on the
  // bytes actually read. A read that stops at exactly the size found, short of the room it
  // had, is the end of the file, so a file that kept its size takes a single read.
  if (static_cast<unsigned long long>(st.st_size) > limit) return FileRead::TooLarge;
  const std::size_t expected = static_cast<std::size_t>(st.st_size);
  out.resize(expected + 1);
  std::size_t have = 0;
  for (;;) {
    if (have == out.size()) {
      // It grew since: room grows geometrically, up to one byte past the limit.
      if (have > limit) return FileRead::TooLarge;
      const std::size_t grown = have + have / 2 + 4096;
      out.resize(grown < limit + 1 ? grown : limit + 1);
    }
    const ssize_t n = ::read(fd.Get(), out.data() + have, out.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      return FileRead::Failed;
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
    if (have == expected && have < out.size()) break;
  }
  if (have > limit) return FileRead::TooLarge;
  out.resize(have);
  return FileRead::Ok;
}

}  // namespace pemu::posix
