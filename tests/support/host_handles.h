// What a host process holds, seen from inside it, written once for both builds: the values
// of its open handles (Windows) or descriptors (elsewhere), whether a child process started
// now would receive one, and such a child. Tests use them to prove that what the library
// makes stays with the process.
#pragma once

#include <cstdint>
#include <vector>

namespace pemu::test {

// The values of every handle or descriptor open in the process, in increasing order.
std::vector<std::uintptr_t> OpenHandleValues();

// True when a child process started now would receive `value`.
bool Inheritable(std::uintptr_t value);

// A child process started with everything the process lets children inherit, kept alive
// (and so holding what it inherited) until it is destroyed.
class ChildProcess {
 public:
  ChildProcess();
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return started_; }

 private:
  bool started_ = false;
  std::uintptr_t process_ = 0;
};

}  // namespace pemu::test
