#include "platform/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/lock_wait.h"

namespace pol::platform {

// An open descriptor; closing the only descriptor of an open file lets go of
// its lock.
struct locked_file {
  explicit locked_file(int handle) : handle(handle) {}
  ~locked_file() { static_cast<void>(::close(handle)); }
  locked_file(const locked_file&) = delete;
  locked_file& operator=(const locked_file&) = delete;

  int handle;
};

void locked_file_closer::operator()(locked_file* file) const { delete file; }

namespace {

constexpr mode_t kNewFileMode = 0666;  // narrowed by the umask

// A FIFO or a device must not block the open, nor a terminal become the
// program's own.
constexpr int kOpenFlags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

int open_retrying(const char* path, int flags) {
  int handle = -1;
  do {
    handle = ::open(path, flags | kOpenFlags, kNewFileMode);
  } while (handle < 0 && errno == EINTR);
  return handle;
}

// What opening the file to lock came to.
enum class lock_open { opened, missing, unusable };

// The result of an open that gave `handle`, for a file that must be a
// regular one: on `opened`, `*out` holds it.
lock_open regular_file(int handle, locked_file_ptr* out) {
  if (handle < 0)
    return errno == ENOENT ? lock_open::missing : lock_open::unusable;
  locked_file_ptr file(new locked_file(handle));
  struct stat info {};
  if (::fstat(handle, &info) != 0 || !S_ISREG(info.st_mode)) {
    return lock_open::unusable;
  }
  *out = std::move(file);
  return lock_open::opened;
}

// Opens the lock file for `mode`, never through a symbolic link.
lock_open open_lock_file(const char* path, lock_mode mode,
                         locked_file_ptr* out) {
  int handle = -1;
  if (mode == lock_mode::exclusive) {
    handle = open_retrying(path, O_RDWR | O_CREAT | O_NOFOLLOW);
    // Another user's lock file, or a folder the user may only read.
    if (handle < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
      handle = open_retrying(path, O_RDONLY | O_NOFOLLOW);
    }
    // Only a shared lock takes a missing file for `missing`.
    if (handle < 0) return lock_open::unusable;
  } else {
    handle = open_retrying(path, O_RDONLY | O_NOFOLLOW);
  }
  return regular_file(handle, out);
}

// Opens the data file, through a link, for reading.
lock_open open_data_file(const char* path, lock_mode, locked_file_ptr* out) {
  return regular_file(open_retrying(path, O_RDONLY), out);
}

// True when `handle` is open on the regular file that the entry `path`
// itself is.
bool is_named(int handle, const char* path) {
  struct stat open_file {};
  struct stat entry {};
  return ::fstat(handle, &open_file) == 0 && ::lstat(path, &entry) == 0 &&
         S_ISREG(entry.st_mode) && open_file.st_dev == entry.st_dev &&
         open_file.st_ino == entry.st_ino;
}

// True when `handle` is open on the file that `path` names, through a link.
bool is_the_file_of(int handle, const char* path) {
  struct stat open_file {};
  struct stat named {};
  return ::fstat(handle, &open_file) == 0 && ::stat(path, &named) == 0 &&
         open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

// How a lock opens its file, and tells whether the file is still the one of
// that name.
struct lock_kind {
  lock_open (*open)(const char* path, lock_mode mode, locked_file_ptr* out);
  bool (*still_named)(int handle, const char* path);
};
constexpr lock_kind kLockFile{open_lock_file, is_named};
constexpr lock_kind kDataFile{open_data_file, is_the_file_of};

// Takes the lock of `kind` on `path` in `mode` into `*out`, waiting until
// `deadline` while another holder has it; see store_lock::acquire.
lock_status take(const lock_kind& kind, const char* path, lock_mode mode,
                 std::chrono::steady_clock::time_point deadline,
                 locked_file_ptr* out) {
  const int operation = mode == lock_mode::exclusive ? LOCK_EX : LOCK_SH;
  // The file tried, kept open from one try to the next while it keeps its
  // name.
  locked_file_ptr trying;
  const lock_status status = wait_for_lock(deadline, [&] {
    if (trying == nullptr) {
      switch (kind.open(path, mode, &trying)) {
        case lock_open::opened:
          break;
        case lock_open::missing:
          return lock_try::missing;
        case lock_open::unusable:
          return lock_try::unavailable;
      }
    }
    int result = 0;
    do {
      result = ::flock(trying->handle, operation | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0 && errno != EWOULDBLOCK) return lock_try::unavailable;
    // A lock on a file that no longer has the name keeps out nobody, and
    // waiting for one would be waiting for nothing: the next holder locks
    // the file of that name.
    if (!kind.still_named(trying->handle, path)) {
      trying.reset();
      return lock_try::moved;
    }
    return result == 0 ? lock_try::held : lock_try::taken;
  });
  if (status == lock_status::held) *out = std::move(trying);
  return status;
}

}  // namespace

bool is_named(const locked_file& file, const char* path) {
  return is_named(file.handle, path);
}

lock_status store_lock::acquire(const char* path, lock_mode mode,
                                std::chrono::milliseconds wait,
                                store_lock* out) {
  out->release();
  return take(kLockFile, path, mode, std::chrono::steady_clock::now() + wait,
              &out->file_);
}

lock_status data_file_lock::acquire(
    const char* path, lock_mode mode,
    std::chrono::steady_clock::time_point deadline, data_file_lock* out) {
  out->release();
  return take(kDataFile, path, mode, deadline, &out->file_);
}

}  // namespace pol::platform
