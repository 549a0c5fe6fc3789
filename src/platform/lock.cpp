// What the store's lock does in the same way on every system: the tries of
// a lock and the looks at its file's name, over each system's single try
// (file::try_lock, in files_posix.cpp and files_windows.cpp), and whether
// it locks the data file at all (lock_posix.cpp, lock_windows.cpp).
#include "platform/lock.h"

#include <utility>

#include "platform/lock_wait.h"

namespace pol::platform {

lock_status store_lock::acquire(const char* path, lock_mode mode,
                                std::chrono::milliseconds wait,
                                store_lock* out) {
  out->release();
  const bool make = mode == lock_mode::exclusive;
  // The file tried, kept open from one try to the next while it keeps its
  // name.
  file trying;
  bool first_try = true;
  const lock_status status =
      wait_for_lock(std::chrono::steady_clock::now() + wait, [&] {
        const bool at_once = std::exchange(first_try, false);
        if (!trying.is_open()) {
          switch (file::open_for_locking(path, make, &trying)) {
            case open_status::opened:
              break;
            case open_status::missing:
              // Only a shared lock takes a missing file for `missing`.
              return make ? lock_try::unavailable : lock_try::missing;
            // Someone is removing or renaming the file: the name is soon
            // free.
            case open_status::in_use:
              return lock_try::taken;
            default:
              return lock_try::unavailable;
          }
        }
        const lock_attempt attempt = trying.try_lock(mode);
        if (attempt == lock_attempt::failed) return lock_try::unavailable;
        // A lock on a file that no longer has the name keeps out nobody,
        // and waiting for one would be waiting for nothing: the next holder
        // locks the file of that name. An exclusive lock granted at once,
        // on the file just opened by that name, is left to its holder's
        // is_on() before it commits.
        const bool granted_at_once =
            make && at_once && attempt == lock_attempt::locked;
        if (!granted_at_once && !trying.is_named(path)) {
          static_cast<void>(trying.close());
          return lock_try::moved;
        }
        return attempt == lock_attempt::locked ? lock_try::held
                                               : lock_try::taken;
      });
  if (status == lock_status::held) out->file_ = std::move(trying);
  return status;
}

bool store_lock::is_on(const char* path) {
  return is_held() && file_.is_named(path);
}

lock_status lock_data_file(file& data, const char* path, lock_mode mode,
                           std::chrono::steady_clock::time_point deadline) {
  if (!locks_data_files()) return lock_status::held;
  bool replaced = false;
  const lock_status status = wait_for_lock(deadline, [&] {
    switch (data.try_lock(mode)) {
      case lock_attempt::locked:
        break;
      case lock_attempt::taken:
        return lock_try::taken;
      case lock_attempt::failed:
        return lock_try::unavailable;
    }
    // A holder that replaced the file has let go of it: the lock is then on
    // a file that no longer has the name.
    if (!data.is_named(path)) {
      data.unlock();
      replaced = true;
      return lock_try::unavailable;
    }
    return lock_try::held;
  });
  return replaced ? lock_status::replaced : status;
}

}  // namespace pol::platform
