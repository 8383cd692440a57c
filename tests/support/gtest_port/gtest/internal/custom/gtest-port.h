// GoogleTest's place for a port's own pieces, found before its default empty header. The
// Windows build's C++ runtime has no std::mutex or std::condition_variable, which
// GoogleTest's Notification is made of; this supplies one made of a Windows event instead.
#ifndef PEMU_TESTS_GTEST_CUSTOM_PORT_H_
#define PEMU_TESTS_GTEST_CUSTOM_PORT_H_

#if defined(_WIN32)

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing {
namespace internal {

// Lets a controller thread hold back the threads it made until it notifies them.
class Notification {
 public:
  Notification();
  ~Notification();
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;

  void Notify();
  void WaitForNotification();

 private:
  void* event_;  // a manual-reset event
};

}  // namespace internal
}  // namespace testing

#endif  // _WIN32

#endif  // PEMU_TESTS_GTEST_CUSTOM_PORT_H_
