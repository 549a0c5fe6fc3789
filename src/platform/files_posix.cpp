#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/replaced_file_check.h"

namespace pol::platform {
namespace {

constexpr mode_t kNewFileMode = 0666;  // narrowed by the umask
constexpr std::string_view kLineBreak = "\n";
constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

// A FIFO must not wait for a writer at its open, nor a terminal become the
// program's own.
constexpr int kNeverWaitingFlags = O_NONBLOCK | O_NOCTTY;

// Why the open that failed with `error` failed.
open_status open_failure(int error) {
  switch (error) {
    case ENOENT:
      return open_status::missing;
    case ELOOP:  // O_NOFOLLOW met a link
      return open_status::link;
    case EACCES:
    case EPERM:
      return open_status::denied;
    case EROFS:
      return open_status::read_only_fs;
    case EEXIST:
      return open_status::exists;
    case EISDIR:
    case ENXIO:  // a FIFO without a reader, a socket
      return open_status::not_regular;
    default:
      return open_status::failed;
  }
}

// The time `at` in nanoseconds.
std::int64_t nanoseconds(const struct timespec& at) {
  return static_cast<std::int64_t>(at.tv_sec) * 1000000000 + at.tv_nsec;
}

// The state that `info` tells.
file_state state_in(const struct stat& info) {
  return {.identity = {static_cast<std::uint64_t>(info.st_dev),
                       static_cast<std::uint64_t>(info.st_ino)},
          .size = static_cast<std::uint64_t>(info.st_size),
          .modified_ns = nanoseconds(info.st_mtim),
          .changed_ns = nanoseconds(info.st_ctim),
          .links = static_cast<std::uint64_t>(info.st_nlink)};
}

// True when the process's effective group or one of its supplementary
// groups is `group`.
bool is_in_group(gid_t group) {
  if (group == ::getegid()) return true;
  const int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int got = ::getgroups(count, groups.data());
  for (int i = 0; i < got; ++i) {
    if (groups[static_cast<std::size_t>(i)] == group) return true;
  }
  return false;
}

}  // namespace

std::string_view text_line_break() { return kLineBreak; }

// An open file descriptor, and the opens with the system's own flags.
struct file::native {
  explicit native(int handle) : handle(handle) {}
  ~native() {
    if (handle >= 0) static_cast<void>(::close(handle));
  }
  native(const native&) = delete;
  native& operator=(const native&) = delete;

  // Opens `path` with the open flags `flags` into `*out`, which is closed
  // first. Gives why it failed (open_failure).
  static open_status open_with(const char* path, int flags, file* out);
  // As open_with, never waiting at the open for a FIFO or a device.
  static open_status open_without_waiting(const char* path, int flags,
                                          file* out);
  // As open_without_waiting, for a regular file only: anything else gives
  // `failed`, with `*out` closed.
  static open_status open_regular(const char* path, int flags, file* out);

  // The descriptor of `f`, or -1 when it is closed, on which every call
  // fails.
  static int of(const file& f) {
    return f.native_ != nullptr ? f.native_->handle : -1;
  }

  int handle;
};

void file::closer::operator()(native* handle) const { delete handle; }

open_status file::native::open_with(const char* path, int flags, file* out) {
  static_cast<void>(out->close());
  int handle = -1;
  do {
    handle = ::open(path, flags | O_CLOEXEC, kNewFileMode);
  } while (handle < 0 && errno == EINTR);
  if (handle < 0) return open_failure(errno);
  *out = file(native_ptr(new native(handle)));
  return open_status::opened;
}

open_status file::native::open_without_waiting(const char* path, int flags,
                                               file* out) {
  return open_with(path, flags | kNeverWaitingFlags, out);
}

open_status file::native::open_regular(const char* path, int flags, file* out) {
  const open_status status = open_without_waiting(path, flags, out);
  if (status != open_status::opened) return status;
  struct stat info {};
  if (::fstat(native::of(*out), &info) != 0) {
    static_cast<void>(out->close());
    return open_status::failed;
  }
  if (!S_ISREG(info.st_mode)) {
    static_cast<void>(out->close());
    return open_status::not_regular;
  }
  return status;
}

open_status file::open_for_reading(const char* path, file* out,
                                   bool through_links) {
  return native::open_regular(
      path, through_links ? O_RDONLY : O_RDONLY | O_NOFOLLOW, out);
}

open_status file::open_for_change(const char* path, change_access access,
                                  file* out) {
  const int written = access == change_access::appending ? O_APPEND : 0;
  const open_status status =
      native::open_regular(path, O_RDWR | O_NOFOLLOW | written, out);
  if (status != open_status::denied) return status;
  // Readable, but not this user's to write: is_read_only() tells it.
  const open_status readable =
      native::open_regular(path, O_RDONLY | O_NOFOLLOW, out);
  if (readable != open_status::opened) return status;
  if (access == change_access::appending && !out->is_read_only()) {
    static_cast<void>(out->close());
    return status;
  }
  return readable;
}

open_status file::create_for_appending(const char* path, file* out) {
  // O_EXCL opens no link, not even one that names nothing yet.
  return native::open_without_waiting(
      path, O_RDWR | O_APPEND | O_CREAT | O_EXCL, out);
}

open_status file::open_for_locking(const char* path, bool make, file* out) {
  if (!make) return native::open_regular(path, O_RDONLY | O_NOFOLLOW, out);
  const open_status status =
      native::open_regular(path, O_RDWR | O_CREAT | O_NOFOLLOW, out);
  // Another user's lock file, or a folder the user may only read.
  if (status != open_status::denied && status != open_status::read_only_fs) {
    return status;
  }
  const open_status readable =
      native::open_regular(path, O_RDONLY | O_NOFOLLOW, out);
  return readable == open_status::opened ? readable : status;
}

open_status file::open_new(const char* path, file* out) {
  // Whatever the name stood for before, a link included, is let go of: the
  // new file is this process's own. A folder of that name stays, and the
  // open then fails.
  // When the removal fails, the entry is still there and the exclusive open
  // below reports it.
  static_cast<void>(::unlink(path));
  return native::open_with(path, O_WRONLY | O_CREAT | O_EXCL, out);
}

bool file::read(char* buffer, std::size_t capacity, std::size_t* got) {
  ssize_t count = 0;
  do {
    count = ::read(native::of(*this), buffer, capacity);
  } while (count < 0 && errno == EINTR);
  if (count < 0) return false;
  *got = static_cast<std::size_t>(count);
  return true;
}

bool file::read_at(std::uint64_t offset, char* buffer, std::size_t capacity,
                   std::size_t* got) {
  std::size_t done = 0;
  while (done < capacity) {
    const ssize_t count =
        ::pread(native::of(*this), buffer + done, capacity - done,
                static_cast<off_t>(offset + done));
    if (count < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (count == 0) break;
    done += static_cast<std::size_t>(count);
  }
  *got = done;
  return true;
}

bool file::write_all(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t count = ::write(native::of(*this), data, size);
    if (count < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (count == 0) return false;
    data += count;
    size -= static_cast<std::size_t>(count);
  }
  return true;
}

bool file::size(std::uint64_t* size) {
  struct stat info {};
  if (::fstat(native::of(*this), &info) != 0) return false;
  *size = static_cast<std::uint64_t>(info.st_size);
  return true;
}

bool file::state(file_state* out) {
  struct stat info {};
  if (::fstat(native::of(*this), &info) != 0) return false;
  *out = state_in(info);
  return true;
}

lock_attempt file::try_lock(lock_mode mode) {
  const int operation = mode == lock_mode::exclusive ? LOCK_EX : LOCK_SH;
  int result = 0;
  do {
    result = ::flock(native::of(*this), operation | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return lock_attempt::locked;
  return errno == EWOULDBLOCK ? lock_attempt::taken : lock_attempt::failed;
}

void file::unlock() {
  // A lock that cannot be let go of goes with the file's close.
  static_cast<void>(::flock(native::of(*this), LOCK_UN));
}

bool file::is_read_only() {
  struct stat info {};
  if (::fstat(native::of(*this), &info) != 0) return false;
  if (::geteuid() == 0) return (info.st_mode & kWriteBits) == 0;
  // The first class that the process falls in decides, as the system's own
  // check does: an owner without the owner's write bit may not write, even
  // when others may.
  if (info.st_uid == ::geteuid()) return (info.st_mode & S_IWUSR) == 0;
  if (is_in_group(info.st_gid)) return (info.st_mode & S_IWGRP) == 0;
  return (info.st_mode & S_IWOTH) == 0;
}

bool file::take_owner_and_permissions_of(file& other) {
  struct stat info {};
  if (::fstat(native::of(other), &info) != 0) return false;
  // The permissions first, while this process surely owns the file. A file
  // system that keeps one mode for all its files (FAT, some FUSE mounts)
  // implements no change of it, or refuses every one: the new file then has
  // the mode that all have, as the old one had.
  if (::fchmod(native::of(*this), info.st_mode & 0777) != 0 &&
      errno != ENOSYS && errno != EPERM && errno != EOPNOTSUPP) {
    return false;
  }
  if (::fchown(native::of(*this), info.st_uid, info.st_gid) == 0) return true;
  // Only root may give a file away (EPERM), a user namespace knows only
  // some owners (EINVAL), and a file system with one owner for all its
  // files changes none (ENOSYS, EOPNOTSUPP): the owner then stays this
  // process's user, but the group is kept when the user belongs to it. No
  // such failure loses data, so the file is written either way. (A cast to
  // void does not quiet the warning on an unused result that fortified
  // headers ask for.)
  [[maybe_unused]] const int group_kept =
      ::fchown(native::of(*this), static_cast<uid_t>(-1), info.st_gid);
  return true;
}

bool file::truncate(std::uint64_t size) {
  int result = 0;
  do {
    result = ::ftruncate(native::of(*this), static_cast<off_t>(size));
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

bool file::sync() {
  int result = 0;
  do {
    result = ::fsync(native::of(*this));
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

void file::start_write_back(std::uint64_t offset, std::uint64_t length) {
#if defined(__linux__)
  // A failure here leaves the pages to the sync that follows.
  static_cast<void>(
      ::sync_file_range(native::of(*this), static_cast<off_t>(offset),
                        static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE));
#else
  static_cast<void>(offset);
  static_cast<void>(length);
#endif
}

bool file::close() {
  if (native_ == nullptr) return true;
  const int handle = std::exchange(native_->handle, -1);
  native_.reset();
  // The handle is released even when close reports an error; retrying could
  // close a handle that another open has reused.
  return ::close(handle) == 0 || errno == EINTR;
}

namespace {

// Stores the state of the entry `path` itself (of a link, the link's own) in
// `*out`. False when there is no such entry or it cannot be told.
bool entry_state(const char* path, file_state* out) {
  struct stat info {};
  if (::lstat(path, &info) != 0) return false;
  *out = state_in(info);
  return true;
}

// Moves `from` to the first free name of `keep`, never over another file.
// Gives the name's number, or 0 when none could be made.
std::uint32_t keep_under_free_name(const char* from, const kept_names* keep) {
  if (keep == nullptr) return 0;
  for (std::uint32_t k = 1; k <= kMostKeptNames; ++k) {
    const std::string name = kept_name(*keep, k);
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, name.c_str(), RENAME_NOREPLACE) ==
        0) {
      return k;
    }
    if (errno == EEXIST) continue;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return 0;
#endif
    // A second name, which no file of that name can be, then the first
    // given up; where that fails, the file keeps both, and no change
    // removes the kept one.
    if (::link(from, name.c_str()) == 0) {
      static_cast<void>(::unlink(from));
      return k;
    }
    if (errno != EEXIST) return 0;
  }
  return 0;
}

// What an exchange of the names `from` and `to` came to.
enum class exchange { made, unavailable };

// Moves `from` over `to` only while `to` names the file `only_over`,
// unchanged, with no moment between the look and the move: `from` is made
// sure of first (one name), the two names are exchanged in one step, the
// file that `from` then names is compared with `only_over`, and the
// exchange is undone when it differs. Whatever came to `to` and cannot be
// put back is kept under a name of `keep`. Stores the outcome in `*result`,
// unless it gives `unavailable`: the system or the file system cannot
// exchange two names, and nothing was done.
exchange move_by_exchange(const char* from, const char* to,
                          const file_state& only_over, const kept_names* keep,
                          replace_result* result) {
#if defined(__linux__) && defined(RENAME_EXCHANGE)
  file_state written;
  if (!entry_state(from, &written)) {
    *result = {replace_status::failed};
    return exchange::made;
  }
  // A second name of `from` would stay with the new file, unseen.
  if (written.links != 1) {
    *result = {replace_status::target_linked};
    return exchange::made;
  }
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE) != 0) {
    if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
      return exchange::unavailable;
    }
    *result = {replace_status::failed};
    return exchange::made;
  }
  // A look that fails is made once more before the exchange is undone: the
  // undoing is a second exchange, which can fail too, and would then leave a
  // file that cannot be told under `from`.
  file_state displaced;
  replace_status found =
      entry_state(from, &displaced) || entry_state(from, &displaced)
          ? compared(displaced, only_over)
          : replace_status::failed;
  // A second name made for the new file between the look above and the
  // exchange stays with it, and would part from data.txt at the next move.
  file_state moved;
  if (found == replace_status::replaced && entry_state(to, &moved) &&
      moved.identity == written.identity && moved.links != 1) {
    found = replace_status::target_linked;
  }
  if (found == replace_status::replaced) {
    // The old file now has the name `from`, which it gives up; where that
    // fails it is left there, as a move that fails leaves `from`.
    static_cast<void>(::unlink(from));
    *result = {replace_status::replaced};
    return exchange::made;
  }
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE) != 0) {
    // `to` keeps the new file, unless yet another came to it meanwhile (one
    // that cannot be told is taken for the new file); the file under `from`
    // is no copy's to remove.
    file_state now;
    const bool moved =
        !entry_state(to, &now) || now.identity == written.identity;
    *result = {
        moved ? replace_status::kept_after_move : replace_status::kept_instead,
        keep_under_free_name(from, keep)};
    return exchange::made;
  }
  // `from` names the new file again, unless another file came to `to`
  // before the exchange back: that one is kept, as the one that came first
  // is under `to`.
  file_state back;
  if (entry_state(from, &back) && back.identity == written.identity) {
    *result = {found};
    return exchange::made;
  }
  *result = {replace_status::kept_instead, keep_under_free_name(from, keep)};
  return exchange::made;
#else
  static_cast<void>(from);
  static_cast<void>(to);
  static_cast<void>(only_over);
  static_cast<void>(keep);
  static_cast<void>(result);
  return exchange::unavailable;
#endif
}

// Moves `from` over `to` where `to` still names the file `only_over`,
// unchanged, and `from` has one name, both looked at right before the
// move.
replace_status move_after_look(const char* from, const char* to,
                               const file_state& only_over) {
  file_state written;
  file_state named;
  if (!entry_state(from, &written) || !entry_state(to, &named)) {
    return replace_status::failed;
  }
  if (written.links != 1) return replace_status::target_linked;
  const replace_status found = compared(named, only_over);
  if (found != replace_status::replaced) return found;
  return std::rename(from, to) == 0 ? replace_status::replaced
                                    : replace_status::failed;
}

}  // namespace

replace_result replace_file(const char* from, const char* to,
                            const file_state* only_over, file* open_target,
                            const kept_names* keep) {
  replace_result result{replace_status::replaced};
  if (only_over == nullptr) {
    // A file open elsewhere is replaced all the same: whoever has it open
    // keeps reading the old one.
    if (std::rename(from, to) != 0) result = {replace_status::failed};
  } else if (move_by_exchange(from, to, *only_over, keep, &result) ==
             exchange::unavailable) {
    result = {move_after_look(from, to, *only_over)};
  }
  // Nothing was written through it.
  if (open_target != nullptr) static_cast<void>(open_target->close());
  return result;
}

look_status state_of(const char* path, file_state* out) {
  struct stat info {};
  if (::lstat(path, &info) != 0) {
    return errno == ENOENT ? look_status::missing : look_status::failed;
  }
  *out = state_in(info);
  return look_status::found;
}

bool is_symbolic_link(const char* path) {
  struct stat info {};
  return ::lstat(path, &info) == 0 && S_ISLNK(info.st_mode);
}

bool remove_file(const char* path) { return std::remove(path) == 0; }

bool sync_current_folder() {
  file folder;
  if (file::native::open_with(".", O_RDONLY | O_DIRECTORY, &folder) !=
      open_status::opened) {
    return false;
  }
  const bool synced = folder.sync();
  return folder.close() && synced;
}

}  // namespace pol::platform
