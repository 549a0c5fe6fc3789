#include "platform/files.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "platform/replaced_file_check.h"

namespace pol::platform {
namespace {

constexpr std::string_view kLineBreak = "\r\n";

// The ways file::native::open_with opens a file, as its `flags`.
enum open_flags : unsigned {
  kRead = 1 << 0,
  kWrite = 1 << 1,
  kOpenExisting = 1 << 2,  // fail when the file is missing
  kCreateNew = 1 << 3,     // fail when the name exists
  kOpenAlways = 1 << 7,    // create the file when it is missing
  // The entry itself, never what a link of that name names: with
  // kCreateNew, a link that names nothing counts as an existing name.
  kEntryItself = 1 << 4,

  // With kChanged: others may read the file while it is open here, but
  // neither write, move nor remove it.
  kChanged = 1 << 5,
  // A lock file's: others may read and write it, but neither move nor
  // remove it.
  kLockFile = 1 << 6,
};

// Others may read, write, move and remove a file while it is open here, as
// on POSIX systems; a pass may then replace data.txt while a list reads it.
constexpr DWORD kShareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The lock covers the file's first byte, which need not exist.
constexpr DWORD kLockedBytes = 1;

// True when `error` says that there is no entry of the name.
bool is_missing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Why the open of `path` that failed with `error` failed.
open_status open_failure(const char* path, DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return open_status::missing;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return open_status::exists;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return open_status::in_use;
    case ERROR_WRITE_PROTECT:
      return open_status::read_only_fs;
    case ERROR_ACCESS_DENIED: {
      // A folder is refused as a file is that may not be opened.
      const DWORD attributes = GetFileAttributesA(path);
      return attributes != INVALID_FILE_ATTRIBUTES &&
                     (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                 ? open_status::not_regular
                 : open_status::denied;
    }
    default:
      return open_status::failed;
  }
}

// The time `at`, in 100 ns units, in nanoseconds.
std::int64_t nanoseconds(std::int64_t at) { return at * 100; }
std::int64_t nanoseconds(const FILETIME& at) {
  return nanoseconds(static_cast<std::int64_t>(
      (std::uint64_t{at.dwHighDateTime} << 32) | at.dwLowDateTime));
}

bool set_position(HANDLE handle, std::uint64_t offset) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(handle, to, nullptr, FILE_BEGIN) != 0;
}

bool get_position(HANDLE handle, std::uint64_t* offset) {
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  LARGE_INTEGER at;
  if (SetFilePointerEx(handle, zero, &at, FILE_CURRENT) == 0) return false;
  *offset = static_cast<std::uint64_t>(at.QuadPart);
  return true;
}

// What the system tells of the open file `handle`: among other things its
// volume serial number and file index, which together name one file, its
// count of names and its attributes. False when it cannot be told.
bool information(HANDLE handle, BY_HANDLE_FILE_INFORMATION* info) {
  return GetFileInformationByHandle(handle, info) != 0;
}

// The identity that `info` tells.
file_identity identity_in(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber,
          (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

// The state of the open file `handle`, or false when it cannot be told.
bool state_of_handle(HANDLE handle, file_state* out) {
  BY_HANDLE_FILE_INFORMATION info;
  FILE_BASIC_INFO times;
  if (!information(handle, &info) ||
      GetFileInformationByHandleEx(handle, FileBasicInfo, &times,
                                   sizeof times) == 0) {
    return false;
  }
  *out = {.identity = identity_in(info),
          .size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow,
          .modified_ns = nanoseconds(info.ftLastWriteTime),
          .changed_ns = nanoseconds(times.ChangeTime.QuadPart),
          .links = info.nNumberOfLinks};
  return true;
}

// Opens the entry `path` itself, not what a link or junction of that name
// points to, only to look at it. INVALID_HANDLE_VALUE when there is no such
// entry or it cannot be opened.
HANDLE open_entry(const char* path) {
  return CreateFileA(path, 0, kShareAll, nullptr, OPEN_EXISTING,
                     FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                     nullptr);
}

}  // namespace

std::string_view text_line_break() { return kLineBreak; }

// An open file handle, and the opens with the system's own flags.
struct file::native {
  explicit native(HANDLE handle) : handle(handle) {}
  ~native() {
    if (handle == INVALID_HANDLE_VALUE) return;
    unlock();
    CloseHandle(handle);
  }
  // Lets go of the lock's range, which the system would otherwise release
  // only some time after the close.
  void unlock() {
    if (!locked) return;
    OVERLAPPED range{};
    UnlockFileEx(handle, 0, kLockedBytes, 0, &range);
    locked = false;
  }
  native(const native&) = delete;
  native& operator=(const native&) = delete;

  // Opens `path` in the ways `flags` names (open_flags) into `*out`, which
  // is closed first. Gives why it failed (open_failure). No open of a file
  // waits on Windows, for whatever kind of file.
  static open_status open_with(const char* path, unsigned flags, file* out);
  // As open_with, for a file on a disk only: anything else gives `failed`,
  // with `*out` closed.
  static open_status open_regular(const char* path, unsigned flags, file* out);
  // As open_regular, for the entry itself: a reparse point gives `link`.
  static open_status open_plain(const char* path, unsigned flags, file* out);

  // The handle of `f`, or INVALID_HANDLE_VALUE when it is closed, on which
  // every call fails.
  static HANDLE of(const file& f) {
    return f.native_ != nullptr ? f.native_->handle : INVALID_HANDLE_VALUE;
  }

  HANDLE handle;
  bool locked = false;  // the lock's range is locked through this handle
};

void file::closer::operator()(native* handle) const { delete handle; }

open_status file::native::open_with(const char* path, unsigned flags,
                                    file* out) {
  static_cast<void>(out->close());
  DWORD access = 0;
  if ((flags & kRead) != 0) access |= GENERIC_READ;
  if ((flags & kWrite) != 0) access |= GENERIC_WRITE;
  DWORD disposition = OPEN_EXISTING;
  if ((flags & kCreateNew) != 0) disposition = CREATE_NEW;
  if ((flags & kOpenAlways) != 0) disposition = OPEN_ALWAYS;
  DWORD attributes = FILE_ATTRIBUTE_NORMAL;
  if ((flags & kEntryItself) != 0) attributes |= FILE_FLAG_OPEN_REPARSE_POINT;
  DWORD share = kShareAll;
  if ((flags & kChanged) != 0) share = FILE_SHARE_READ;
  if ((flags & kLockFile) != 0) share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  // The handle is not inherited by programs this one starts.
  const HANDLE handle = CreateFileA(path, access, share, nullptr, disposition,
                                    attributes, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return open_failure(path, GetLastError());
  }
  *out = file(native_ptr(new native(handle)));
  return open_status::opened;
}

open_status file::native::open_regular(const char* path, unsigned flags,
                                       file* out) {
  const open_status status = open_with(path, flags, out);
  if (status != open_status::opened) return status;
  // A folder cannot be opened as a file at all; a device or a pipe can.
  if (GetFileType(of(*out)) != FILE_TYPE_DISK) {
    static_cast<void>(out->close());
    return open_status::not_regular;
  }
  return status;
}

open_status file::native::open_plain(const char* path, unsigned flags,
                                     file* out) {
  const open_status status = open_regular(path, flags | kEntryItself, out);
  if (status != open_status::opened) return status;
  BY_HANDLE_FILE_INFORMATION info;
  if (!information(of(*out), &info)) {
    static_cast<void>(out->close());
    return open_status::failed;
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    static_cast<void>(out->close());
    return open_status::link;
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    static_cast<void>(out->close());
    return open_status::not_regular;
  }
  return status;
}

open_status file::open_for_reading(const char* path, file* out,
                                   bool through_links) {
  if (!through_links) {
    return native::open_plain(path, kRead | kOpenExisting, out);
  }
  return native::open_regular(path, kRead | kOpenExisting, out);
}

open_status file::open_for_change(const char* path, change_access access,
                                  file* out) {
  if (access == change_access::looking) {
    return native::open_plain(path, kRead | kOpenExisting, out);
  }
  // Every write goes to the file's end (write_all).
  const open_status status =
      native::open_plain(path, kRead | kWrite | kOpenExisting | kChanged, out);
  if (status != open_status::denied) return status;
  // Readable, but not this user's to write: is_read_only() tells it.
  const open_status readable =
      native::open_plain(path, kRead | kOpenExisting | kChanged, out);
  if (readable != open_status::opened) return status;
  if (access == change_access::appending && !out->is_read_only()) {
    static_cast<void>(out->close());
    return status;
  }
  return readable;
}

open_status file::create_for_appending(const char* path, file* out) {
  // Made as the entry itself, so that a link that names nothing is a name
  // taken, not a way to a file made elsewhere.
  return native::open_with(
      path, kRead | kWrite | kCreateNew | kEntryItself | kChanged, out);
}

open_status file::open_for_locking(const char* path, bool make, file* out) {
  if (!make) {
    return native::open_plain(path, kRead | kOpenExisting | kLockFile, out);
  }
  const open_status status =
      native::open_plain(path, kRead | kWrite | kOpenAlways | kLockFile, out);
  // A lock file that this user may only read locks as well.
  if (status != open_status::denied) return status;
  const open_status readable =
      native::open_plain(path, kRead | kOpenExisting | kLockFile, out);
  return readable == open_status::opened ? readable : status;
}

open_status file::open_new(const char* path, file* out) {
  // Whatever the name stood for before, a link included, is let go of: the
  // new file is this process's own. When the removal fails, the entry is
  // still there and the open below reports it.
  static_cast<void>(DeleteFileA(path));
  return native::open_with(path, kRead | kWrite | kCreateNew, out);
}

bool file::read(char* buffer, std::size_t capacity, std::size_t* got) {
  DWORD count = 0;
  const DWORD asked =
      static_cast<DWORD>(std::min<std::size_t>(capacity, std::size_t{1} << 30));
  if (ReadFile(native::of(*this), buffer, asked, &count, nullptr) == 0) {
    return false;
  }
  *got = count;
  return true;
}

bool file::read_at(std::uint64_t offset, char* buffer, std::size_t capacity,
                   std::size_t* got) {
  // A read from an offset moves the position of a handle that is not
  // overlapped: it is put back afterwards.
  const HANDLE handle = native::of(*this);
  std::uint64_t position = 0;
  if (!get_position(handle, &position) || !set_position(handle, offset)) {
    return false;
  }
  std::size_t done = 0;
  bool read_well = true;
  while (done < capacity) {
    std::size_t count = 0;
    if (!read(buffer + done, capacity - done, &count)) {
      read_well = false;
      break;
    }
    if (count == 0) break;
    done += count;
  }
  const bool restored = set_position(handle, position);
  *got = done;
  return read_well && restored;
}

bool file::write_all(const char* data, std::size_t size) {
  // Every file the store writes grows at its end only: an append, or a new
  // temp.txt written from its start.
  const HANDLE handle = native::of(*this);
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  if (SetFilePointerEx(handle, zero, nullptr, FILE_END) == 0) return false;
  while (size > 0) {
    const DWORD asked =
        static_cast<DWORD>(std::min<std::size_t>(size, std::size_t{1} << 30));
    DWORD count = 0;
    if (WriteFile(handle, data, asked, &count, nullptr) == 0 || count == 0) {
      return false;
    }
    data += count;
    size -= count;
  }
  return true;
}

bool file::size(std::uint64_t* size) {
  LARGE_INTEGER bytes;
  if (GetFileSizeEx(native::of(*this), &bytes) == 0) return false;
  *size = static_cast<std::uint64_t>(bytes.QuadPart);
  return true;
}

bool file::state(file_state* out) {
  return state_of_handle(native::of(*this), out);
}

lock_attempt file::try_lock(lock_mode mode) {
  const DWORD flags =
      LOCKFILE_FAIL_IMMEDIATELY |
      (mode == lock_mode::exclusive ? LOCKFILE_EXCLUSIVE_LOCK : DWORD{0});
  OVERLAPPED range{};
  if (LockFileEx(native::of(*this), flags, 0, kLockedBytes, 0, &range) != 0) {
    native_->locked = true;
    return lock_attempt::locked;
  }
  return GetLastError() == ERROR_LOCK_VIOLATION ? lock_attempt::taken
                                                : lock_attempt::failed;
}

void file::unlock() {
  if (native_ != nullptr) native_->unlock();
}

bool file::is_read_only() {
  BY_HANDLE_FILE_INFORMATION info;
  return information(native::of(*this), &info) &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
}

bool file::take_owner_and_permissions_of(file& other) {
  // A Windows file takes its owner and its access rights from the user who
  // makes it and its folder. Its one permission attribute, read-only, is
  // never carried over: a read-only data.txt is not replaced.
  static_cast<void>(other);
  return true;
}

bool file::truncate(std::uint64_t size) {
  const HANDLE handle = native::of(*this);
  return set_position(handle, size) && SetEndOfFile(handle) != 0;
}

bool file::sync() { return FlushFileBuffers(native::of(*this)) != 0; }

// Windows has no request to start the write-back of a range without
// waiting for it; the sync does it all.
void file::start_write_back(std::uint64_t, std::uint64_t) {}

bool file::close() {
  if (native_ == nullptr) return true;
  native_->unlock();
  const HANDLE handle = std::exchange(native_->handle, INVALID_HANDLE_VALUE);
  native_.reset();
  return CloseHandle(handle) != 0;
}

namespace {

// Stores the state of the entry `path` itself in `*out`. False when there
// is no such entry or it cannot be told.
bool entry_state(const char* path, file_state* out) {
  return state_of(path, out) == look_status::found;
}

// The first number whose kept name names nothing, or 0 when there is none.
std::uint32_t free_kept_number(const kept_names& keep) {
  for (std::uint32_t k = 1; k <= kMostKeptNames; ++k) {
    if (GetFileAttributesA(kept_name(keep, k).c_str()) ==
            INVALID_FILE_ATTRIBUTES &&
        is_missing(GetLastError())) {
      return k;
    }
  }
  return 0;
}

// Gives `from` the name `to`, which must name nothing; on the disk when it
// returns. False when it could not.
bool move_to_free_name(const char* from, const char* to) {
  return MoveFileExA(from, to, MOVEFILE_WRITE_THROUGH) != 0;
}

// A move refused while another program has one of the files open: a file
// that another program has open cannot be replaced (access denied) or,
// opened without the delete share, even touched (a sharing violation); the
// replace call says that it could not move the file away, or the new one
// in, and left both names as they were. A read-only file gives access
// denied too; the store never tries to replace one.
bool is_in_use(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
         error == ERROR_UNABLE_TO_REMOVE_REPLACED ||
         error == ERROR_UNABLE_TO_MOVE_REPLACEMENT;
}

// Removes `path` when it is the file `written` tells of; otherwise leaves
// it. True when it was that file.
bool remove_if_written(const char* path, const file_state& written) {
  file_state found;
  if (!entry_state(path, &found) || found.identity != written.identity) {
    return false;
  }
  static_cast<void>(DeleteFileA(path));
  return true;
}

// After a replace call that moved the file `to` named to the kept name
// `backup` and then could not move `from` in: `to` names nothing, or a file
// that came to it in between. Gives the file under `backup` its name back
// where it is free; otherwise leaves `to` to the file that came, and keeps
// the one under `backup` unless it is the file `only_over` tells of.
replace_result put_back(const char* to, const std::string& backup,
                        std::uint32_t backup_number,
                        const file_state& only_over) {
  file_state was;
  const replace_status found = entry_state(backup.c_str(), &was)
                                   ? compared(was, only_over)
                                   : replace_status::failed;
  if (move_to_free_name(backup.c_str(), to)) {
    // As before the call, with nothing moved.
    return {found == replace_status::replaced ? replace_status::failed : found};
  }
  if (found == replace_status::replaced) {
    static_cast<void>(DeleteFileA(backup.c_str()));
    return {replace_status::target_changed};
  }
  return {replace_status::kept_instead, backup_number};
}

// Moves `from` over `to` where `to` names the file `only_over` tells of,
// unchanged, and `from` has one name: the replace call moves what `to`
// names to a free kept name first, which is then compared with
// `only_over`, and removed, or moved back where it is another file. A file
// that came to `to` and cannot be given the name back is left under its
// kept name.
replace_result move_keeping_what_it_replaced(const char* from, const char* to,
                                             const file_state& only_over,
                                             const kept_names& keep) {
  file_state written;
  if (!entry_state(from, &written)) return {replace_status::failed};
  // A second name of `from` would stay with the new file, unseen.
  if (written.links != 1) return {replace_status::target_linked};
  // The replace call moves a file that another program has open, where
  // that program lets it be moved; that program would then read on in a
  // file removed under it. It waits for the other program to let go, as a
  // plain move must.
  const HANDLE alone = CreateFileA(to, GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
  if (alone == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return {is_in_use(error) ? replace_status::in_use : replace_status::failed};
  }
  CloseHandle(alone);
  const std::uint32_t backup_number = free_kept_number(keep);
  if (backup_number == 0) return {replace_status::failed};
  const std::string backup = kept_name(keep, backup_number);
  if (ReplaceFileA(to, from, backup.c_str(), 0, nullptr, nullptr) == 0) {
    const DWORD error = GetLastError();
    if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
      return put_back(to, backup, backup_number, only_over);
    }
    // A `to` that names nothing is not known to be another file's.
    return {is_in_use(error) ? replace_status::in_use : replace_status::failed};
  }
  // A look that fails is made once more before the move is undone.
  file_state displaced;
  const replace_status found = entry_state(backup.c_str(), &displaced) ||
                                       entry_state(backup.c_str(), &displaced)
                                   ? compared(displaced, only_over)
                                   : replace_status::failed;
  if (found == replace_status::replaced) {
    // Where the old file cannot be removed it stays under the kept name, a
    // copy of the store before the change.
    static_cast<void>(DeleteFileA(backup.c_str()));
    return {replace_status::replaced};
  }
  // Undone in two moves that replace nothing: what `to` names now (the new
  // file, or one that came since) goes to another kept name, and the file
  // under `backup` back to `to`.
  const std::uint32_t aside_number = free_kept_number(keep);
  const std::string aside = kept_name(keep, aside_number);
  if (aside_number == 0 || !move_to_free_name(to, aside.c_str())) {
    file_state now;
    const bool moved =
        !entry_state(to, &now) || now.identity == written.identity;
    return {
        moved ? replace_status::kept_after_move : replace_status::kept_instead,
        backup_number};
  }
  if (!move_to_free_name(backup.c_str(), to)) {
    // Another file came to `to` in between, and keeps it.
    if (!remove_if_written(aside.c_str(), written)) {
      return {replace_status::kept_instead, aside_number};
    }
    return {replace_status::kept_instead, backup_number};
  }
  // The new file goes back to `from`, as a move that is not made leaves it.
  file_state put_aside;
  if (entry_state(aside.c_str(), &put_aside) &&
      put_aside.identity == written.identity) {
    if (!move_to_free_name(aside.c_str(), from)) {
      static_cast<void>(DeleteFileA(aside.c_str()));
    }
    return {found};
  }
  // Another file had come to `to` before the undo.
  return {replace_status::kept_instead, aside_number};
}

// Moves `from` over `to` where `to` names the file `only_over` tells of,
// unchanged, looked at right before the move.
replace_result move_after_look(const char* from, const char* to,
                               const file_state& only_over) {
  file_state named;
  if (!entry_state(to, &named)) return {replace_status::failed};
  const replace_status found = compared(named, only_over);
  if (found != replace_status::replaced) return {found};
  return {MoveFileExA(from, to,
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0
              ? replace_status::replaced
          : is_in_use(GetLastError()) ? replace_status::in_use
                                      : replace_status::failed};
}

}  // namespace

replace_result replace_file(const char* from, const char* to,
                            const file_state* only_over, file* open_target,
                            const kept_names* keep) {
  // Windows replaces no file that is open, this process's own included; a
  // file index, unlike a POSIX file number, is not given to the next file
  // made. Nothing was written through it.
  if (open_target != nullptr) static_cast<void>(open_target->close());
  if (only_over != nullptr && keep != nullptr) {
    return move_keeping_what_it_replaced(from, to, *only_over, *keep);
  }
  if (only_over != nullptr) return move_after_look(from, to, *only_over);
  // The move itself is on the disk when the call returns.
  if (MoveFileExA(from, to,
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
    return {replace_status::replaced};
  }
  return {is_in_use(GetLastError()) ? replace_status::in_use
                                    : replace_status::failed};
}

look_status state_of(const char* path, file_state* out) {
  const HANDLE entry = open_entry(path);
  if (entry == INVALID_HANDLE_VALUE) {
    return is_missing(GetLastError()) ? look_status::missing
                                      : look_status::failed;
  }
  const bool told = state_of_handle(entry, out);
  CloseHandle(entry);
  return told ? look_status::found : look_status::failed;
}

bool is_symbolic_link(const char* path) {
  // The attributes of the entry itself: a link's own, whatever it names.
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool remove_file(const char* path) { return DeleteFileA(path) != 0; }

bool sync_current_folder() {
  // Windows keeps a folder's names with the files' own data: a file synced
  // with FlushFileBuffers, or moved with MOVEFILE_WRITE_THROUGH, is durable
  // under its name. There is nothing more to sync.
  return true;
}

}  // namespace pol::platform
