// "PEMUUtil.ini" beside the test executable on POSIX, with an flock()ed lock file.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/ini_fixture.h"
#include "support/utf16.h"

namespace pemu::test {
namespace {
std::string ExecutableFolder8() {
  char target[4096];
  // readlink adds no terminator, so the string is built from the returned length; "/opt/t/run"
  // then yields "/opt/t".
  const ssize_t n = ::readlink("/proc/self/exe", target, sizeof target - 1);
  if (n <= 0) return std::string();
  std::string path(target, static_cast<std::size_t>(n));
  return path.substr(0, path.rfind('/'));
}
}  // namespace

std::u16string ExecutableFolder() { return U16(ExecutableFolder8()); }

struct ScopedIniBesideExecutable::Impl {
  std::string file;
  std::u16string file16;
  int lock = -1;
};

ScopedIniBesideExecutable::ScopedIniBesideExecutable() : impl_(std::make_unique<Impl>()) {
  const std::string folder = ExecutableFolder8();
  if (folder.empty()) {
    ADD_FAILURE() << "cannot find the test executable's folder";
    return;
  }
  impl_->file = folder + "/PEMUUtil.ini";
  impl_->file16 = U16(impl_->file);
  // Close-on-exec matters here: a child that inherited this descriptor would keep the flock held
  // after the fixture closed it.
  impl_->lock = ::open((impl_->file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (impl_->lock < 0 || ::flock(impl_->lock, LOCK_EX) != 0) ADD_FAILURE() << "cannot lock " << impl_->file;
  // Removing comes after locking, since before it the file could belong to another test process
  // still using it.
  Remove();
}

ScopedIniBesideExecutable::~ScopedIniBesideExecutable() {
  // The file goes while the lock is still held, so the next process cannot have its new file
  // deleted.
  Remove();
  if (impl_->lock >= 0) ::close(impl_->lock);  // releases the lock
}

void ScopedIniBesideExecutable::Write(std::string_view bytes) {
  std::FILE* f = std::fopen(impl_->file.c_str(), "wb");
  if (f == nullptr) {
    ADD_FAILURE() << "cannot write " << impl_->file;
    return;
  }
  if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) ADD_FAILURE() << "short write";
  std::fclose(f);
}

void ScopedIniBesideExecutable::Remove() {
  // The path is empty when the folder was not found, and then there is nothing to remove.
  if (!impl_->file.empty()) std::remove(impl_->file.c_str());
}

const std::u16string& ScopedIniBesideExecutable::Path() const { return impl_->file16; }

}  // namespace pemu::test
