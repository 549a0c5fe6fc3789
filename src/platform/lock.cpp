// What the store's lock does in the same way on every system, over each
// system's own look at its file (is_named, in lock_posix.cpp and
// lock_windows.cpp).
#include "platform/lock.h"

namespace pol::platform {

bool store_lock::is_on(const char* path) const {
  return is_held() && is_named(*file_, path);
}

}  // namespace pol::platform
