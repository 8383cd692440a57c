// A thread and a mutex for the test servers and the tests that ask from many threads at
// once. The Windows build's C++ runtime has neither (its thread model brings no threads
// library into the DLL), so there they are made of the platform's own primitives.
#pragma once

#include <functional>

namespace pemu::test {

// Runs `body` on a new thread; Join waits for it. A thread not yet joined is joined when
// it is destroyed, so a failing assertion cannot leave one running behind the test.
class TestThread {
 public:
  TestThread() noexcept = default;
  explicit TestThread(std::function<void()> body);
  ~TestThread() { Join(); }
  TestThread(TestThread&& other) noexcept;
  TestThread& operator=(TestThread&& other) noexcept;
  TestThread(const TestThread&) = delete;
  TestThread& operator=(const TestThread&) = delete;

  bool Joinable() const noexcept { return state_ != nullptr; }
  void Join() noexcept;

 private:
  struct State;
  State* state_ = nullptr;
};

// A plain mutex with lock() and unlock(), so std::lock_guard takes it.
class TestMutex {
 public:
  TestMutex() noexcept;
  ~TestMutex();
  TestMutex(const TestMutex&) = delete;
  TestMutex& operator=(const TestMutex&) = delete;

  void lock() noexcept;
  void unlock() noexcept;

 private:
  alignas(void*) unsigned char storage_[64];
};

}  // namespace pemu::test
