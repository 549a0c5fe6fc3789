#include "platform/lock.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <utility>

#include "platform/process.h"

namespace pol::platform {
namespace {

// How long to sleep between two tries of a lock that is taken.
constexpr std::chrono::milliseconds kRetryPause{10};

// Others may open the lock file while it is open here, but not remove or
// rename it: a lock file held open by a copy keeps its name.
constexpr DWORD kShareOpen = FILE_SHARE_READ | FILE_SHARE_WRITE;
// Looking at an entry keeps nobody from anything.
constexpr DWORD kShareAll = kShareOpen | FILE_SHARE_DELETE;

// The lock covers the file's first byte, which need not exist.
constexpr DWORD kLockedBytes = 1;

HANDLE native(int handle) { return LongToHandle(handle); }

// Opens the entry `path` itself, never what a reparse point of that name
// (a symbolic link, a junction) leads to.
HANDLE open_entry(const char* path, DWORD access, DWORD disposition) {
  return CreateFileA(path, access, kShareOpen, nullptr, disposition,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                     nullptr);
}

// True when `info` is that of a plain file.
bool is_plain_file(const BY_HANDLE_FILE_INFORMATION& info) {
  return (info.dwFileAttributes &
          (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0;
}

enum class lock_file_open { opened, missing, in_use, unusable };

// Opens the lock file for `mode` into `*handle`.
lock_file_open open_lock_file(const char* path, lock_mode mode,
                              HANDLE* handle) {
  if (mode == lock_mode::exclusive) {
    *handle = open_entry(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
    // A lock file that this user may only read locks as well.
    if (*handle == INVALID_HANDLE_VALUE &&
        GetLastError() == ERROR_ACCESS_DENIED) {
      *handle = open_entry(path, GENERIC_READ, OPEN_EXISTING);
    }
  } else {
    *handle = open_entry(path, GENERIC_READ, OPEN_EXISTING);
  }
  if (*handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (mode == lock_mode::shared &&
        (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)) {
      return lock_file_open::missing;
    }
    // Someone is removing or renaming the file: the name is soon free.
    if (error == ERROR_SHARING_VIOLATION) return lock_file_open::in_use;
    return lock_file_open::unusable;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(*handle, &info) == 0 || !is_plain_file(info) ||
      GetFileType(*handle) != FILE_TYPE_DISK) {
    CloseHandle(std::exchange(*handle, INVALID_HANDLE_VALUE));
    return lock_file_open::unusable;
  }
  return lock_file_open::opened;
}

// True when `handle` is open on the plain file that `path` names.
bool is_named(HANDLE handle, const char* path) {
  const HANDLE entry = CreateFileA(
      path, 0, kShareAll, nullptr, OPEN_EXISTING,
      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (entry == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION open_file;
  BY_HANDLE_FILE_INFORMATION named;
  const bool same =
      GetFileInformationByHandle(handle, &open_file) != 0 &&
      GetFileInformationByHandle(entry, &named) != 0 && is_plain_file(named) &&
      open_file.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
      open_file.nFileIndexHigh == named.nFileIndexHigh &&
      open_file.nFileIndexLow == named.nFileIndexLow;
  CloseHandle(entry);
  return same;
}

// Sleeps for the pause between two tries, or until `deadline` if that
// comes first.
void pause_until(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  pause(std::clamp<std::chrono::milliseconds>(left, {}, kRetryPause));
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
  const HANDLE handle = native(std::exchange(handle_, kNoHandle));
  OVERLAPPED range{};
  UnlockFileEx(handle, 0, kLockedBytes, 0, &range);
  CloseHandle(handle);
}

bool store_lock::is_on(const char* path) const {
  return is_held() && is_named(native(handle_), path);
}

lock_status store_lock::acquire(const char* path, lock_mode mode,
                                std::chrono::milliseconds wait,
                                store_lock* out) {
  out->release();
  const DWORD flags =
      LOCKFILE_FAIL_IMMEDIATELY |
      (mode == lock_mode::exclusive ? LOCKFILE_EXCLUSIVE_LOCK : DWORD{0});
  const auto deadline = std::chrono::steady_clock::now() + wait;
  // Each round opens what the name stands for now and tries to lock it.
  for (;;) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    switch (open_lock_file(path, mode, &handle)) {
      case lock_file_open::opened:
        break;
      case lock_file_open::missing:
        return lock_status::missing;
      case lock_file_open::in_use:
        if (std::chrono::steady_clock::now() >= deadline) {
          return lock_status::busy;
        }
        pause_until(deadline);
        continue;
      case lock_file_open::unusable:
        return lock_status::unavailable;
    }
    // From here on the lock object owns the handle and closes it; letting go
    // of a range that was never locked does nothing.
    store_lock lock(static_cast<int>(HandleToLong(handle)));
    for (;;) {
      OVERLAPPED range{};
      if (LockFileEx(handle, flags, 0, kLockedBytes, 0, &range) != 0) {
        if (lock.is_on(path)) {
          *out = std::move(lock);
          return lock_status::held;
        }
        break;  // a lock on a file that no longer has the name
      }
      // Not a lock that another holder has: the handle cannot be locked.
      if (GetLastError() != ERROR_LOCK_VIOLATION) {
        return lock_status::unavailable;
      }
      // Waiting for a file that has lost its name would be waiting for
      // nothing: the next holder locks the file of that name.
      if (!is_named(handle, path)) break;
      if (std::chrono::steady_clock::now() >= deadline) {
        return lock_status::busy;
      }
      pause_until(deadline);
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

// Nothing is ever held: the lock file that a copy holds keeps its name here.
void data_file_lock::release() { handle_ = kNoHandle; }

lock_status data_file_lock::acquire(const char*, lock_mode,
                                    std::chrono::steady_clock::time_point,
                                    data_file_lock* out) {
  out->release();
  return lock_status::held;
}

}  // namespace pol::platform
