// GoogleTest's port customisation for the Windows platform tests. The
// compiler's win32 thread model has no std::mutex, which GoogleTest's own
// Notification needs: this one waits on a Win32 event instead.
#ifndef POL_STOCK_TESTS_WINDOWS_GTEST_CUSTOM_PORT_H_
#define POL_STOCK_TESTS_WINDOWS_GTEST_CUSTOM_PORT_H_

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing::internal {

// Lets threads wait until a controlling thread says they may go on.
class Notification {
 public:
  Notification() : event_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
  ~Notification() { CloseHandle(event_); }
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;

  void Notify() { SetEvent(event_); }
  void WaitForNotification() { WaitForSingleObject(event_, INFINITE); }

 private:
  HANDLE event_;
};

}  // namespace testing::internal

#endif  // POL_STOCK_TESTS_WINDOWS_GTEST_CUSTOM_PORT_H_
