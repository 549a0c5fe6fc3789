// The store's lock on POSIX systems: a lock file there can be removed,
// renamed or replaced while a copy holds it, so a change also locks the
// data file itself (see lock_data_file).
#include "platform/lock_wait.h"

namespace pol::platform {

bool locks_data_files() { return true; }

}  // namespace pol::platform
