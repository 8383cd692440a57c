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

FileRead ReadWholeFile(const std::string& path, std::size_t limit, std::vector<unsigned char>& out) {
  out.clear();
  if (path.empty()) return FileRead::Missing;
  // Opened without blocking: a FIFO or a device in the file's place would otherwise hold the
  // query in open() until some writer came along. Only a regular file is read.
  CFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.Get() < 0) return errno == ENOENT || errno == ENOTDIR ? FileRead::Missing : FileRead::Failed;
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return FileRead::Failed;
  // The size is only a hint (the file may change under us); the limit is enforced on the
  // bytes actually read.
  if (static_cast<unsigned long long>(st.st_size) > limit) return FileRead::TooLarge;
  out.reserve(static_cast<std::size_t>(st.st_size));
  unsigned char block[4096];
  for (;;) {
    const ssize_t n = ::read(fd.Get(), block, sizeof block);
    if (n < 0) {
      if (errno == EINTR) continue;
      return FileRead::Failed;
    }
    if (n == 0) break;
    if (out.size() + static_cast<std::size_t>(n) > limit) return FileRead::TooLarge;
    out.insert(out.end(), block, block + n);
  }
  return FileRead::Ok;
}

}  // namespace pemu::posix
