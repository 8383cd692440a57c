// "PEMUUtil.ini" beside the test executable on Windows, with a LockFileEx()ed lock file.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "support/ini_fixture.h"

namespace pemu::test {

// Returns an empty text on failure. A path that does not fit makes the call return the full buffer
// size, which counts as failure too.
std::u16string ExecutableFolder() {
  wchar_t path[MAX_PATH * 4];
  const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
  if (n == 0 || n >= MAX_PATH * 4) return std::u16string();
  std::u16string folder(reinterpret_cast<const char16_t*>(path), n);
  return folder.substr(0, folder.find_last_of(u"\\/"));
}

struct ScopedIniBesideExecutable::Impl {
  std::u16string file;
  HANDLE lock = INVALID_HANDLE_VALUE;
  const wchar_t* Name() const { return reinterpret_cast<const wchar_t*>(file.c_str()); }
};

// Waits for the lock before removing an old ini file, so processes that take this lock use the
// file in turn.
ScopedIniBesideExecutable::ScopedIniBesideExecutable() : impl_(std::make_unique<Impl>()) {
  const std::u16string folder = ExecutableFolder();
  if (folder.empty()) {
    ADD_FAILURE() << "cannot find the test executable's folder";
    return;
  }
  impl_->file = folder + u"\\PEMUUtil.ini";
  const std::u16string lockName = impl_->file + u".lock";
  // The lock is on a file of its own, so the ini file can be deleted and made anew while it is
  // held. Sharing lets others open the lock file and wait in LockFileEx.
  impl_->lock = ::CreateFileW(reinterpret_cast<const wchar_t*>(lockName.c_str()), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  OVERLAPPED at{};
  if (impl_->lock == INVALID_HANDLE_VALUE || !::LockFileEx(impl_->lock, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at)) {
    ADD_FAILURE() << "cannot lock the settings file";
  }
  Remove();
}

// The ini file goes before the lock does, so the next holder starts without one.
ScopedIniBesideExecutable::~ScopedIniBesideExecutable() {
  Remove();
  if (impl_->lock != INVALID_HANDLE_VALUE) {
    OVERLAPPED at{};
    ::UnlockFileEx(impl_->lock, 0, 1, 0, &at);
    ::CloseHandle(impl_->lock);
  }
}

// Each call replaces the whole file, and the bytes go in as given.
void ScopedIniBesideExecutable::Write(std::string_view bytes) {
  HANDLE f = ::CreateFileW(impl_->Name(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "cannot write the settings file";
    return;
  }
  DWORD written = 0;
  if (!::WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) || written != bytes.size()) {
    ADD_FAILURE() << "short write to the settings file";
  }
  ::CloseHandle(f);
}

// A file that is not there is no error here, as the result is not looked at.
void ScopedIniBesideExecutable::Remove() {
  if (!impl_->file.empty()) ::DeleteFileW(impl_->Name());
}

const std::u16string& ScopedIniBesideExecutable::Path() const { return impl_->file; }

}  // namespace pemu::test
