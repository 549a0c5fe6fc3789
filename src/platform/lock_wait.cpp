/*
 * Turns single tries of a lock into a timed wait: the outcome of each try ends the loop or, while
 * time is left, leads to another.
 */
#include "platform/lock_wait.h"

#include <algorithm>

#include "platform/process.h"

namespace pol::platform {
namespace {

// How long to sleep between two tries of a lock that is taken.
constexpr std::chrono::milliseconds kRetryPause{10};

}  // namespace

lock_status wait_for_lock(std::chrono::steady_clock::time_point deadline,
                          const std::function<lock_try()>& try_once) {
  for (;;) {
    const lock_try tried = try_once();
    switch (tried) {
      case lock_try::held:
        return lock_status::held;
      case lock_try::missing:
        return lock_status::missing;
      case lock_try::unavailable:
        return lock_status::unavailable;
      case lock_try::taken:
      case lock_try::moved:
        break;
    }
    const auto now = std::chrono::steady_clock::now();
    // Checked after the try, so a deadline already past still allows one.
    if (now >= deadline) return lock_status::busy;
    if (tried == lock_try::taken) {
      // Rounding up avoids a zero pause: 0.4 ms left sleeps 1 ms, 25 ms left sleeps 10.
      pause(std::min<std::chrono::milliseconds>(
          kRetryPause,
          std::chrono::ceil<std::chrono::milliseconds>(deadline - now)));
    }
  }
}

}  // namespace pol::platform
