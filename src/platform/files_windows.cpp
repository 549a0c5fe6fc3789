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
#include <utility>

namespace pol::platform {
namespace {

constexpr std::string_view kLineBreak = "\r\n";

// The ways file::native::open_with opens a file, as its `flags`.
enum open_flags : unsigned {
  kRead = 1 << 0,
  kWrite = 1 << 1,
  kOpenExisting = 1 << 2,  // fail when the file is missing
  kCreateNew = 1 << 3,     // fail when the name exists
  // The entry itself, never what a link of that name names: with
  // kCreateNew, a link that names nothing counts as an existing name.
  kEntryItself = 1 << 4,
};

// Others may read, write, move and remove a file while it is open here, as
// on POSIX systems; a pass may then replace data.txt while a list reads it.
constexpr DWORD kShareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool is_missing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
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

// The same of the entry `path` itself, not of what a link or junction of
// that name points to. False when there is no such entry or it cannot be
// opened.
bool entry_information(const char* path, BY_HANDLE_FILE_INFORMATION* info) {
  const HANDLE entry = CreateFileA(
      path, 0, kShareAll, nullptr, OPEN_EXISTING,
      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (entry == INVALID_HANDLE_VALUE) return false;
  const bool told = information(entry, info);
  CloseHandle(entry);
  return told;
}

// The identity that `info` tells.
file_identity identity_in(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber,
          (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

}  // namespace

std::string_view text_line_break() { return kLineBreak; }

// An open file handle, and the opens with the system's own flags.
struct file::native {
  explicit native(HANDLE handle) : handle(handle) {}
  ~native() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
  native(const native&) = delete;
  native& operator=(const native&) = delete;

  // Opens `path` in the ways `flags` names (open_flags) into `*out`, which
  // is closed first. Gives `missing` when there is no such entry. No open of
  // a file waits on Windows, for whatever kind of file.
  static open_status open_with(const char* path, unsigned flags, file* out);
  // As open_with, for a file on a disk only: anything else gives `failed`,
  // with `*out` closed.
  static open_status open_regular(const char* path, unsigned flags, file* out);

  // The handle of `f`, or INVALID_HANDLE_VALUE when it is closed, on which
  // every call fails.
  static HANDLE of(const file& f) {
    return f.native_ != nullptr ? f.native_->handle : INVALID_HANDLE_VALUE;
  }

  HANDLE handle;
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
  DWORD attributes = FILE_ATTRIBUTE_NORMAL;
  if ((flags & kEntryItself) != 0) attributes |= FILE_FLAG_OPEN_REPARSE_POINT;
  // The handle is not inherited by programs this one starts.
  const HANDLE handle = CreateFileA(path, access, kShareAll, nullptr,
                                    disposition, attributes, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return is_missing(GetLastError()) ? open_status::missing
                                      : open_status::failed;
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
    return open_status::failed;
  }
  return status;
}

open_status file::open_for_reading(const char* path, file* out) {
  return native::open_regular(path, kRead | kOpenExisting, out);
}

open_status file::open_for_appending(const char* path, file* out,
                                     bool* created) {
  *created = false;
  const open_status existing =
      native::open_regular(path, kRead | kWrite | kOpenExisting, out);
  if (existing != open_status::missing) return existing;
  // Made as the entry itself, so that a link that names nothing is a name
  // taken, not a way to a file made elsewhere.
  const open_status made =
      native::open_with(path, kRead | kWrite | kCreateNew | kEntryItself, out);
  if (made != open_status::opened) return open_status::failed;
  *created = true;
  return made;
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

bool file::is_named(const char* path) {
  BY_HANDLE_FILE_INFORMATION open_file;
  BY_HANDLE_FILE_INFORMATION named;
  return information(native::of(*this), &open_file) &&
         entry_information(path, &named) &&
         identity_in(open_file) == identity_in(named);
}

bool file::identity(file_identity* out) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!information(native::of(*this), &info)) return false;
  *out = identity_in(info);
  return true;
}

bool file::has_other_names() {
  BY_HANDLE_FILE_INFORMATION info;
  return information(native::of(*this), &info) && info.nNumberOfLinks > 1;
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
  const HANDLE handle = std::exchange(native_->handle, INVALID_HANDLE_VALUE);
  native_.reset();
  return CloseHandle(handle) != 0;
}

replace_status replace_file(const char* from, const char* to,
                            const file_identity* only_over, file* open_target) {
  // Windows replaces no file that is open, this process's own included; a
  // file index, unlike a POSIX file number, is not given to the next file
  // made. Nothing was written through it.
  if (open_target != nullptr) static_cast<void>(open_target->close());
  file_identity named;
  if (only_over != nullptr) {
    if (!identity_of(to, &named)) return replace_status::failed;
    if (named != *only_over) return replace_status::target_changed;
  }
  // The move itself is on the disk when the call returns.
  if (MoveFileExA(from, to,
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
    return replace_status::replaced;
  }
  // A file that another program has open cannot be replaced (access denied)
  // or, opened without the delete share, even touched (a sharing violation).
  // A read-only file gives access denied too; the store never tries to
  // replace one.
  const DWORD error = GetLastError();
  return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION
             ? replace_status::in_use
             : replace_status::failed;
}

bool identity_of(const char* path, file_identity* out) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!entry_information(path, &info)) return false;
  *out = identity_in(info);
  return true;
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
