#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

namespace pol::platform {
namespace {

constexpr mode_t kNewFileMode = 0666;  // narrowed by the umask
constexpr std::string_view kLineBreak = "\n";
constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

// A FIFO must not wait for a writer at its open, nor a terminal become the
// program's own.
constexpr int kNeverWaitingFlags = O_NONBLOCK | O_NOCTTY;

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
  // first. Gives `missing` when there is no such entry.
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
  if (handle < 0) {
    return errno == ENOENT ? open_status::missing : open_status::failed;
  }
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
  if (::fstat(native::of(*out), &info) != 0 || !S_ISREG(info.st_mode)) {
    static_cast<void>(out->close());
    return open_status::failed;
  }
  return status;
}

open_status file::open_for_reading(const char* path, file* out) {
  return native::open_regular(path, O_RDONLY, out);
}

open_status file::open_for_appending(const char* path, file* out,
                                     bool* created) {
  *created = false;
  const open_status existing =
      native::open_regular(path, O_RDWR | O_APPEND, out);
  if (existing != open_status::missing) return existing;
  // O_EXCL opens no link, not even one that names nothing yet.
  const open_status made = native::open_without_waiting(
      path, O_RDWR | O_APPEND | O_CREAT | O_EXCL, out);
  if (made != open_status::opened) return open_status::failed;
  *created = true;
  return made;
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

bool file::is_named(const char* path) {
  struct stat open_file {};
  struct stat entry {};
  return ::fstat(native::of(*this), &open_file) == 0 &&
         ::lstat(path, &entry) == 0 && open_file.st_dev == entry.st_dev &&
         open_file.st_ino == entry.st_ino;
}

bool file::identity(file_identity* out) {
  struct stat info {};
  if (::fstat(native::of(*this), &info) != 0) return false;
  *out = {static_cast<std::uint64_t>(info.st_dev),
          static_cast<std::uint64_t>(info.st_ino)};
  return true;
}

bool file::has_other_names() {
  struct stat info {};
  return ::fstat(native::of(*this), &info) == 0 && info.st_nlink > 1;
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
  // The permissions first, while this process surely owns the file.
  if (::fchmod(native::of(*this), info.st_mode & 0777) != 0) return false;
  if (::fchown(native::of(*this), info.st_uid, info.st_gid) == 0) return true;
  // Only root may give a file away (EPERM), and a user namespace knows only
  // some owners (EINVAL): the owner then stays this process's user, but the
  // group is kept when the user belongs to it. Neither failure loses data,
  // so the file is written either way.
  static_cast<void>(
      ::fchown(native::of(*this), static_cast<uid_t>(-1), info.st_gid));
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

// What an exchange of the names `from` and `to` came to.
enum class exchange { made, unavailable };

// Moves `from` over `to` only while `to` names the file `only_over`, with
// no moment between the look and the move: the two names are exchanged in
// one step, the file that `from` then names is checked, and the exchange is
// undone when it is another than `only_over`. Stores the outcome in
// `*status`, unless it gives `unavailable`: the system or the file system
// cannot exchange two names.
exchange move_by_exchange(const char* from, const char* to,
                          const file_identity& only_over,
                          replace_status* status) {
#if defined(__linux__) && defined(RENAME_EXCHANGE)
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE) != 0) {
    if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
      return exchange::unavailable;
    }
    *status = replace_status::failed;
    return exchange::made;
  }
  file_identity was;
  const bool told = identity_of(from, &was);
  if (told && was == only_over) {
    // The old file now has the name `from`, which it gives up; where that
    // fails it is left there, as a move that fails leaves `from`.
    static_cast<void>(::unlink(from));
    *status = replace_status::replaced;
    return exchange::made;
  }
  // Exchanging the names back gives each its own file again. Where even
  // that fails, `to` holds what `from` held, which is said so; the other
  // file keeps the name `from`, lost to nobody.
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE) != 0) {
    *status = replace_status::replaced;
    return exchange::made;
  }
  *status = told ? replace_status::target_changed : replace_status::failed;
  return exchange::made;
#else
  static_cast<void>(from);
  static_cast<void>(to);
  static_cast<void>(only_over);
  static_cast<void>(status);
  return exchange::unavailable;
#endif
}

}  // namespace

replace_status replace_file(const char* from, const char* to,
                            const file_identity* only_over, file* open_target) {
  replace_status status = replace_status::replaced;
  if (only_over != nullptr &&
      move_by_exchange(from, to, *only_over, &status) == exchange::made) {
    // Nothing was written through it.
    if (open_target != nullptr) static_cast<void>(open_target->close());
    return status;
  }
  file_identity named;
  if (only_over != nullptr && !identity_of(to, &named)) {
    status = replace_status::failed;
  } else if (only_over != nullptr && named != *only_over) {
    status = replace_status::target_changed;
  } else if (std::rename(from, to) != 0) {
    // A file open elsewhere is replaced all the same: whoever has it open
    // keeps reading the old one.
    status = replace_status::failed;
  }
  // Nothing was written through it.
  if (open_target != nullptr) static_cast<void>(open_target->close());
  return status;
}

bool identity_of(const char* path, file_identity* out) {
  struct stat info {};
  if (::lstat(path, &info) != 0) return false;
  *out = {static_cast<std::uint64_t>(info.st_dev),
          static_cast<std::uint64_t>(info.st_ino)};
  return true;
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
