// The store's lock on Windows: a lock file held open there can be neither
// removed nor renamed, so its lock is enough, and the data file itself is
// never locked: a locked range would keep lists from reading it.
#include "platform/lock_wait.h"

namespace pol::platform {

bool locks_data_files() { return false; }

}  // namespace pol::platform
