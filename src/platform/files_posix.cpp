#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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

file::~file() { static_cast<void>(close()); }

file::file(file&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

file& file::operator=(file&& other) noexcept {
  if (this != &other) {
    static_cast<void>(close());
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

open_status file::open_with(const char* path, int flags, file* out) {
  static_cast<void>(out->close());
  int handle = -1;
  do {
    handle = ::open(path, flags | O_CLOEXEC, kNewFileMode);
  } while (handle < 0 && errno == EINTR);
  if (handle < 0) {
    return errno == ENOENT ? open_status::missing : open_status::failed;
  }
  *out = file(handle);
  return open_status::opened;
}

open_status file::open_without_waiting(const char* path, int flags, file* out) {
  return open_with(path, flags | kNeverWaitingFlags, out);
}

open_status file::open_regular(const char* path, int flags, file* out) {
  const open_status status = open_without_waiting(path, flags, out);
  if (status != open_status::opened) return status;
  struct stat info {};
  if (::fstat(out->handle_, &info) != 0 || !S_ISREG(info.st_mode)) {
    static_cast<void>(out->close());
    return open_status::failed;
  }
  return status;
}

open_status file::open_for_reading(const char* path, file* out) {
  return open_regular(path, O_RDONLY, out);
}

open_status file::open_for_appending(const char* path, file* out,
                                     bool* created) {
  *created = false;
  const open_status existing =
      open_without_waiting(path, O_RDWR | O_APPEND, out);
  if (existing != open_status::missing) return existing;
  const open_status made =
      open_without_waiting(path, O_RDWR | O_APPEND | O_CREAT | O_EXCL, out);
  if (made == open_status::opened) {
    *created = true;
    return made;
  }
  if (errno != EEXIST) return made;
  // The name appeared in between, or it is a link to a file that does not
  // exist yet: open whatever it names, creating that.
  return open_without_waiting(path, O_RDWR | O_APPEND | O_CREAT, out);
}

open_status file::open_new(const char* path, file* out) {
  // Whatever the name stood for before, a link included, is let go of: the
  // new file is this process's own. A folder of that name stays, and the
  // open then fails.
  // When the removal fails, the entry is still there and the exclusive open
  // below reports it.
  static_cast<void>(::unlink(path));
  return open_with(path, O_WRONLY | O_CREAT | O_EXCL, out);
}

bool file::read(char* buffer, std::size_t capacity, std::size_t* got) {
  ssize_t count = 0;
  do {
    count = ::read(handle_, buffer, capacity);
  } while (count < 0 && errno == EINTR);
  if (count < 0) return false;
  *got = static_cast<std::size_t>(count);
  return true;
}

bool file::read_byte_at(std::uint64_t offset, char* byte) {
  std::size_t got = 0;
  return read_at(offset, byte, 1, &got) && got == 1;
}

bool file::read_at(std::uint64_t offset, char* buffer, std::size_t capacity,
                   std::size_t* got) {
  std::size_t done = 0;
  while (done < capacity) {
    const ssize_t count = ::pread(handle_, buffer + done, capacity - done,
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
    const ssize_t count = ::write(handle_, data, size);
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
  if (::fstat(handle_, &info) != 0) return false;
  *size = static_cast<std::uint64_t>(info.st_size);
  return true;
}

bool file::is_named(const char* path) {
  struct stat open_file {};
  struct stat entry {};
  return ::fstat(handle_, &open_file) == 0 && ::lstat(path, &entry) == 0 &&
         open_file.st_dev == entry.st_dev && open_file.st_ino == entry.st_ino;
}

bool file::is_read_only() {
  struct stat info {};
  if (::fstat(handle_, &info) != 0) return false;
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
  if (::fstat(other.handle_, &info) != 0) return false;
  // The permissions first, while this process surely owns the file.
  if (::fchmod(handle_, info.st_mode & 0777) != 0) return false;
  if (::fchown(handle_, info.st_uid, info.st_gid) == 0) return true;
  // Only root may give a file away (EPERM), and a user namespace knows only
  // some owners (EINVAL): the owner then stays this process's user, but the
  // group is kept when the user belongs to it. Neither failure loses data,
  // so the file is written either way.
  static_cast<void>(::fchown(handle_, static_cast<uid_t>(-1), info.st_gid));
  return true;
}

bool file::truncate(std::uint64_t size) {
  int result = 0;
  do {
    result = ::ftruncate(handle_, static_cast<off_t>(size));
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

bool file::sync() {
  int result = 0;
  do {
    result = ::fsync(handle_);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

void file::start_write_back(std::uint64_t offset, std::uint64_t length) {
#if defined(__linux__)
  // A failure here leaves the pages to the sync that follows.
  static_cast<void>(::sync_file_range(handle_, static_cast<off_t>(offset),
                                      static_cast<off_t>(length),
                                      SYNC_FILE_RANGE_WRITE));
#else
  static_cast<void>(offset);
  static_cast<void>(length);
#endif
}

bool file::close() {
  if (handle_ < 0) return true;
  const int handle = std::exchange(handle_, -1);
  // The handle is released even when close reports an error; retrying could
  // close a handle that another open has reused.
  return ::close(handle) == 0 || errno == EINTR;
}

replace_status replace_file(const char* from, const char* to) {
  // A file open elsewhere is replaced all the same: whoever has it open
  // keeps reading the old one.
  return std::rename(from, to) == 0 ? replace_status::replaced
                                    : replace_status::failed;
}

bool remove_file(const char* path) { return std::remove(path) == 0; }

bool sync_current_folder() {
  file folder;
  if (file::open_with(".", O_RDONLY | O_DIRECTORY, &folder) !=
      open_status::opened) {
    return false;
  }
  const bool synced = folder.sync();
  return folder.close() && synced;
}

}  // namespace pol::platform
