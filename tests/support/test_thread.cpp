/*
 * Builds the thread and the mutex from Win32 calls on Windows and from the standard library
 * elsewhere. The thread's state lives on the heap, so moving a TestThread hands over one pointer,
 * and a null pointer means there is nothing to join.
 */
#include "support/test_thread.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#include <process.h>
#else
#include <mutex>
#include <thread>
#endif

namespace pemu::test {

#ifdef _WIN32
struct TestThread::State {
  std::function<void()> body;
  HANDLE handle = nullptr;
};

namespace {
unsigned __stdcall RunBody(void* raw) {
  static_cast<std::function<void()>*>(raw)->operator()();
  return 0;
}
}  // namespace

// The new thread runs the body in place through this pointer, so the state must stay until Join
// has waited for the thread.
TestThread::TestThread(std::function<void()> body) : state_(new State{std::move(body)}) {
  const std::uintptr_t h = _beginthreadex(nullptr, 0, &RunBody, &state_->body, 0, nullptr);
  if (h == 0) {
    std::fputs("test thread could not be started\n", stderr);
    std::abort();
  }
  state_->handle = reinterpret_cast<HANDLE>(h);
}

void TestThread::Join() noexcept {
  if (state_ == nullptr) return;
  WaitForSingleObject(state_->handle, INFINITE);
  CloseHandle(state_->handle);
  delete state_;
  state_ = nullptr;
}

// The header gives only 64 bytes of storage, and the lock is placed in them.
static_assert(sizeof(SRWLOCK) <= 64, "room for the lock");

TestMutex::TestMutex() noexcept { InitializeSRWLock(reinterpret_cast<SRWLOCK*>(storage_)); }
TestMutex::~TestMutex() = default;
void TestMutex::lock() noexcept { AcquireSRWLockExclusive(reinterpret_cast<SRWLOCK*>(storage_)); }
void TestMutex::unlock() noexcept {
  ReleaseSRWLockExclusive(reinterpret_cast<SRWLOCK*>(storage_));
}
#else
struct TestThread::State {
  std::thread thread;
};

TestThread::TestThread(std::function<void()> body)
    : state_(new State{std::thread(std::move(body))}) {}

void TestThread::Join() noexcept {
  if (state_ == nullptr) return;
  state_->thread.join();
  delete state_;
  state_ = nullptr;
}

static_assert(sizeof(std::mutex) <= 64, "room for the lock");

// The mutex is built in place in the raw storage, so the destructor has to end its life by hand.
TestMutex::TestMutex() noexcept { new (storage_) std::mutex(); }
TestMutex::~TestMutex() { std::launder(reinterpret_cast<std::mutex*>(storage_))->~mutex(); }
void TestMutex::lock() noexcept { std::launder(reinterpret_cast<std::mutex*>(storage_))->lock(); }
void TestMutex::unlock() noexcept {
  std::launder(reinterpret_cast<std::mutex*>(storage_))->unlock();
}
#endif

TestThread::TestThread(TestThread&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}

// A thread still held here is joined first, so assigning can block; its state would otherwise be
// lost.
TestThread& TestThread::operator=(TestThread&& other) noexcept {
  if (this != &other) {
    Join();
    state_ = std::exchange(other.state_, nullptr);
  }
  return *this;
}

}  // namespace pemu::test
