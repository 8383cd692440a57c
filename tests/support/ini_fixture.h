// "PEMUUtil.ini" beside the running test executable, for the test-mode switch. Holds a lock
// beside the executable for its lifetime, so test processes of one program running in
// parallel take turns; a stale file is removed on construction and the file is removed on
// destruction.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace pemu::test {

class ScopedIniBesideExecutable {
 public:
  ScopedIniBesideExecutable();
  ~ScopedIniBesideExecutable();
  ScopedIniBesideExecutable(const ScopedIniBesideExecutable&) = delete;
  ScopedIniBesideExecutable& operator=(const ScopedIniBesideExecutable&) = delete;

  // Writes (or rewrites) the file with exactly these bytes.
  void Write(std::string_view bytes);
  // Removes the file; nothing happens when there is none.
  void Remove();
  // The file's full path.
  const std::u16string& Path() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The folder of the running executable, without a trailing separator.
std::u16string ExecutableFolder();

}  // namespace pemu::test
