// The wait for a lock, the same on every system: the lock is tried again and
// again, with a short pause while another holder has it, until it is taken,
// it cannot be, or the wait is over (lock.cpp says how one try goes, over
// each system's file::try_lock). For the platform's own files only.
#ifndef POL_STOCK_PLATFORM_LOCK_WAIT_H_
#define POL_STOCK_PLATFORM_LOCK_WAIT_H_

#include <chrono>
#include <functional>

#include "platform/lock.h"

namespace pol::platform {

// True when the data file itself is locked beside the lock file (see
// lock_data_file); each system's lock file says.
bool locks_data_files();

// What one try of a lock came to.
enum class lock_try {
  held,         // taken, on the file that the name stands for
  taken,        // another holder has it; worth trying again after a pause
  moved,        // the file tried lost its name meanwhile; worth trying again
                // at once, on what the name stands for now
  missing,      // there is no file to lock, and the wait is over
  unavailable,  // the file cannot be opened or locked, and the wait is over
};

// Calls `try_once` until it gives `held`, `missing` or `unavailable`, and
// gives that; pauses between two tries after `taken`. Gives `busy` when a
// try gives `taken` or `moved` at or after `deadline`. Changes nothing but
// what `try_once` changes.
lock_status wait_for_lock(std::chrono::steady_clock::time_point deadline,
                          const std::function<lock_try()>& try_once);

}  // namespace pol::platform

#endif  // POL_STOCK_PLATFORM_LOCK_WAIT_H_
