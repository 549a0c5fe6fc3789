#include "platform/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/process.h"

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

enum class lock_file_open { opened, missing, unusable };

// Opens the lock file for `mode` into `*handle`.
lock_file_open open_lock_file(const char* path, lock_mode mode, int* handle) {
  if (mode == lock_mode::exclusive) {
    *handle = open_retrying(path, O_RDWR | O_CREAT);
    // Another user's lock file, or a folder the user may only read.
    if (*handle < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
      *handle = open_retrying(path, O_RDONLY);
    }
  } else {
    *handle = open_retrying(path, O_RDONLY);
  }
  if (*handle < 0) {
    return mode == lock_mode::shared && errno == ENOENT
               ? lock_file_open::missing
               : lock_file_open::unusable;
  }
  struct stat info {};
  if (::fstat(*handle, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(std::exchange(*handle, -1));
    return lock_file_open::unusable;
  }
  return lock_file_open::opened;
}

// True when `handle` is open on the regular file that `path` names.
bool is_named(int handle, const char* path) {
  struct stat open_file {};
  struct stat entry {};
  return ::fstat(handle, &open_file) == 0 && ::lstat(path, &entry) == 0 &&
         S_ISREG(entry.st_mode) && open_file.st_dev == entry.st_dev &&
         open_file.st_ino == entry.st_ino;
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

bool store_lock::is_on(const char* path) const {
  return is_held() && is_named(handle_, path);
}

lock_status store_lock::acquire(const char* path, lock_mode mode,
                                std::chrono::milliseconds wait,
                                store_lock* out) {
  out->release();
  const int operation = mode == lock_mode::exclusive ? LOCK_EX : LOCK_SH;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  // Each round opens what the name stands for now and tries to lock it.
  for (;;) {
    int handle = -1;
    switch (open_lock_file(path, mode, &handle)) {
      case lock_file_open::opened:
        break;
      case lock_file_open::missing:
        return lock_status::missing;
      case lock_file_open::unusable:
        return lock_status::unavailable;
    }
    store_lock lock(handle);
    for (;;) {
      if (::flock(lock.handle_, operation | LOCK_NB) == 0) {
        if (lock.is_on(path)) {
          *out = std::move(lock);
          return lock_status::held;
        }
        break;  // a lock on a file that no longer has the name
      }
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) return lock_status::unavailable;
      // Waiting for a file that has lost its name would be waiting for
      // nothing: the next holder locks the file of that name.
      if (!is_named(lock.handle_, path)) break;
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return lock_status::busy;
      pause(std::min<std::chrono::milliseconds>(
          kRetryPause,
          std::chrono::ceil<std::chrono::milliseconds>(deadline - now)));
    }
    lock.release();
    if (std::chrono::steady_clock::now() >= deadline) return lock_status::busy;
  }
}

data_file_lock::~data_file_lock() { release(); }

data_file_lock::data_file_lock(data_file_lock&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoHandle)) {}

data_file_lock& data_file_lock::operator=(data_file_lock&& other) noexcept {
  if (this != &other) {
    release();
    handle_ = std::exchange(other.handle_, kNoHandle);
  }
  return *this;
}

void data_file_lock::release() {
  if (handle_ == kNoHandle) return;
  ::close(std::exchange(handle_, kNoHandle));
}

namespace {

// True when `handle` is open on the file that `path` names, through a link.
bool is_the_file_of(int handle, const char* path) {
  struct stat open_file {};
  struct stat named {};
  return ::fstat(handle, &open_file) == 0 && ::stat(path, &named) == 0 &&
         open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

}  // namespace

lock_status data_file_lock::acquire(
    const char* path, lock_mode mode,
    std::chrono::steady_clock::time_point deadline, data_file_lock* out) {
  out->release();
  const int operation = mode == lock_mode::exclusive ? LOCK_EX : LOCK_SH;
  for (;;) {
    int handle = -1;
    do {
      // A FIFO or a device must not block the open.
      handle = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (handle < 0 && errno == EINTR);
    if (handle < 0) {
      return errno == ENOENT ? lock_status::missing : lock_status::unavailable;
    }
    data_file_lock lock(handle);
    struct stat info {};
    if (::fstat(handle, &info) != 0 || !S_ISREG(info.st_mode)) {
      return lock_status::unavailable;
    }
    for (;;) {
      if (::flock(handle, operation | LOCK_NB) == 0) {
        if (is_the_file_of(handle, path)) {
          *out = std::move(lock);
          return lock_status::held;
        }
        break;  // its holder replaced it
      }
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) return lock_status::unavailable;
      if (!is_the_file_of(handle, path)) break;
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return lock_status::busy;
      pause(std::min<std::chrono::milliseconds>(
          kRetryPause,
          std::chrono::ceil<std::chrono::milliseconds>(deadline - now)));
    }
    lock.release();
    if (std::chrono::steady_clock::now() >= deadline) return lock_status::busy;
  }
}

}  // namespace pol::platform
