#include "platform/lock.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <utility>

#include "platform/lock_wait.h"

namespace pol::platform {
namespace {

// The lock covers the file's first byte, which need not exist.
constexpr DWORD kLockedBytes = 1;

}  // namespace

// An open handle on which a range may be locked. Letting go of it unlocks
// the range (which does nothing when it was never locked) and closes it.
struct locked_file {
  explicit locked_file(HANDLE handle) : handle(handle) {}
  ~locked_file() {
    OVERLAPPED range{};
    UnlockFileEx(handle, 0, kLockedBytes, 0, &range);
    CloseHandle(handle);
  }
  locked_file(const locked_file&) = delete;
  locked_file& operator=(const locked_file&) = delete;

  HANDLE handle;
};

void locked_file_closer::operator()(locked_file* file) const { delete file; }

namespace {

// Others may open the lock file while it is open here, but not remove or
// rename it: a lock file held open by a copy keeps its name.
constexpr DWORD kShareOpen = FILE_SHARE_READ | FILE_SHARE_WRITE;
// Looking at an entry keeps nobody from anything.
constexpr DWORD kShareAll = kShareOpen | FILE_SHARE_DELETE;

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

}  // namespace

bool is_named(const locked_file& file, const char* path) {
  return is_named(file.handle, path);
}

lock_status store_lock::acquire(const char* path, lock_mode mode,
                                std::chrono::milliseconds wait,
                                store_lock* out) {
  out->release();
  const DWORD flags =
      LOCKFILE_FAIL_IMMEDIATELY |
      (mode == lock_mode::exclusive ? LOCKFILE_EXCLUSIVE_LOCK : DWORD{0});
  // The file tried, kept open from one try to the next while it keeps its
  // name.
  locked_file_ptr trying;
  const lock_status status =
      wait_for_lock(std::chrono::steady_clock::now() + wait, [&] {
        if (trying == nullptr) {
          HANDLE handle = INVALID_HANDLE_VALUE;
          switch (open_lock_file(path, mode, &handle)) {
            case lock_file_open::opened:
              trying.reset(new locked_file(handle));
              break;
            case lock_file_open::missing:
              return lock_try::missing;
            // Someone is removing or renaming the file: the name is soon
            // free.
            case lock_file_open::in_use:
              return lock_try::taken;
            case lock_file_open::unusable:
              return lock_try::unavailable;
          }
        }
        OVERLAPPED range{};
        const bool locked =
            LockFileEx(trying->handle, flags, 0, kLockedBytes, 0, &range) != 0;
        // Not a lock that another holder has: the handle cannot be locked.
        if (!locked && GetLastError() != ERROR_LOCK_VIOLATION) {
          return lock_try::unavailable;
        }
        // A lock on a file that no longer has the name keeps out nobody,
        // and waiting for one would be waiting for nothing: the next holder
        // locks the file of that name.
        if (!is_named(trying->handle, path)) {
          trying.reset();
          return lock_try::moved;
        }
        return locked ? lock_try::held : lock_try::taken;
      });
  if (status == lock_status::held) out->file_ = std::move(trying);
  return status;
}

// Nothing is ever held: the lock file that a copy holds keeps its name here.
lock_status data_file_lock::acquire(const char*, lock_mode,
                                    std::chrono::steady_clock::time_point,
                                    data_file_lock* out) {
  out->release();
  return lock_status::held;
}

}  // namespace pol::platform
