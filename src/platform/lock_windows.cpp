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

namespace pol::platform {
namespace {

// How long to sleep between two tries of a lock that is taken.
constexpr std::chrono::milliseconds kRetryPause{10};

// Others may open, move and remove the lock file while it is open here.
constexpr DWORD kShareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The lock covers the file's first byte, which need not exist.
constexpr DWORD kLockedBytes = 1;

HANDLE native(int handle) { return LongToHandle(handle); }

// Opens the entry `path` itself, never what a reparse point of that name
// (a symbolic link, a junction) leads to.
HANDLE open_entry(const char* path, DWORD access, DWORD disposition) {
  return CreateFileA(path, access, kShareAll, nullptr, disposition,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                     nullptr);
}

// The lock file opened for `mode`, or INVALID_HANDLE_VALUE.
HANDLE open_lock_file(const char* path, lock_mode mode) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (mode == lock_mode::exclusive) {
    handle = open_entry(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
    // A lock file that this user may only read locks as well.
    if (handle == INVALID_HANDLE_VALUE &&
        GetLastError() == ERROR_ACCESS_DENIED) {
      handle = open_entry(path, GENERIC_READ, OPEN_EXISTING);
    }
  } else {
    handle = open_entry(path, GENERIC_READ, OPEN_EXISTING);
  }
  if (handle == INVALID_HANDLE_VALUE) return handle;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(handle, &info) == 0 ||
      (info.dwFileAttributes &
       (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
      GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    return INVALID_HANDLE_VALUE;
  }
  return handle;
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

lock_status store_lock::acquire(const char* path, lock_mode mode,
                                std::chrono::milliseconds wait,
                                store_lock* out) {
  out->release();
  const HANDLE handle = open_lock_file(path, mode);
  if (handle == INVALID_HANDLE_VALUE) return lock_status::unavailable;
  // From here on the lock object owns the handle and closes it.
  store_lock lock(static_cast<int>(HandleToLong(handle)));
  const DWORD flags =
      LOCKFILE_FAIL_IMMEDIATELY |
      (mode == lock_mode::exclusive ? LOCKFILE_EXCLUSIVE_LOCK : DWORD{0});
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    OVERLAPPED range{};
    if (LockFileEx(handle, flags, 0, kLockedBytes, 0, &range) != 0) {
      *out = std::move(lock);
      return lock_status::held;
    }
    if (GetLastError() != ERROR_LOCK_VIOLATION) {
      // Not a lock that another holder has: the handle cannot be locked.
      // Nothing was taken, so closing is all that release has to do.
      CloseHandle(native(std::exchange(lock.handle_, kNoHandle)));
      return lock_status::unavailable;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      CloseHandle(native(std::exchange(lock.handle_, kNoHandle)));
      return lock_status::busy;
    }
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    Sleep(static_cast<DWORD>(std::min(kRetryPause, left).count()));
  }
}

}  // namespace pol::platform
