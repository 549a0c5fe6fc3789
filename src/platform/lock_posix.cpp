#include "platform/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace pol::platform {
namespace {

constexpr mode_t kNewFileMode = 0666;  // narrowed by the umask
// How long to sleep between two tries of a lock that is taken.
constexpr std::chrono::milliseconds kRetryPause{10};

// Never through a symbolic link; a FIFO or a device must not block the open.
constexpr int kOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

int open_retrying(const char* path, int flags) {
  int handle = -1;
  do {
    handle = ::open(path, flags | kOpenFlags, kNewFileMode);
  } while (handle < 0 && errno == EINTR);
  return handle;
}

// The lock file opened for `mode`, or -1.
int open_lock_file(const char* path, lock_mode mode) {
  int handle = -1;
  if (mode == lock_mode::exclusive) {
    handle = open_retrying(path, O_RDWR | O_CREAT);
    // Another user's lock file, or a folder the user may only read.
    if (handle < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
      handle = open_retrying(path, O_RDONLY);
    }
  } else {
    handle = open_retrying(path, O_RDONLY);
  }
  if (handle < 0) return -1;
  struct stat info {};
  if (::fstat(handle, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(handle);
    return -1;
  }
  return handle;
}

void sleep_for(std::chrono::milliseconds pause) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(pause);
  timespec left{
      static_cast<time_t>(seconds.count()),
      static_cast<long>(
          std::chrono::duration_cast<std::chrono::nanoseconds>(pause - seconds)
              .count())};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace

store_lock::~store_lock() { release(); }

store_lock::store_lock(store_lock&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoHandle)) {}

store_lock& store_lock::operator=(store_lock&& other) noexcept {
  if (this != &other) {
    release();
    handle_ = std::exchange(other.handle_, kNoHandle);
  }
  return *this;
}

void store_lock::release() {
  if (handle_ == kNoHandle) return;
  // Closing the only handle of the open file lets go of its lock.
  ::close(std::exchange(handle_, kNoHandle));
}

lock_status store_lock::acquire(const char* path, lock_mode mode,
                                std::chrono::milliseconds wait,
                                store_lock* out) {
  out->release();
  store_lock lock(open_lock_file(path, mode));
  if (!lock.is_held()) return lock_status::unavailable;
  const int operation = mode == lock_mode::exclusive ? LOCK_EX : LOCK_SH;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (::flock(lock.handle_, operation | LOCK_NB) == 0) {
      *out = std::move(lock);
      return lock_status::held;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return lock_status::unavailable;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return lock_status::busy;
    sleep_for(std::min<std::chrono::milliseconds>(
        kRetryPause,
        std::chrono::ceil<std::chrono::milliseconds>(deadline - now)));
  }
}

}  // namespace pol::platform
