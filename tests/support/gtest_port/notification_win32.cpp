// GoogleTest's Notification for the Windows build (see gtest/internal/custom/gtest-port.h).
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "gtest/internal/custom/gtest-port.h"

namespace testing {
namespace internal {

// Manual reset (TRUE) keeps the event signalled after Notify, so every waiter passes, and so does
// one that arrives later; it starts unsignalled (FALSE).
Notification::Notification() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  if (event_ == nullptr) {
    std::fputs("GoogleTest notification event could not be made\n", stderr);
    std::abort();
  }
}

Notification::~Notification() { CloseHandle(event_); }

void Notification::Notify() { SetEvent(event_); }

// Returns at once if Notify came first.
void Notification::WaitForNotification() { WaitForSingleObject(event_, INFINITE); }

}  // namespace internal
}  // namespace testing
