// The file operations that the store needs from the operating system: open,
// read, write, truncate, sync and close one file, and replace one file by
// another in a single step; and the line break of the system's text files.
// Each `file` owns its handle and closes it when it goes out of scope; every
// failure comes back as a value. Files are read and written as bytes, with
// nothing translated: no line break, and no byte that ends the text.
#ifndef POL_STOCK_PLATFORM_FILES_H_
#define POL_STOCK_PLATFORM_FILES_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

namespace pol::platform {

// The line break that ends the lines of the text files the program writes:
// "\n" on POSIX systems, "\r\n" on Windows.
std::string_view text_line_break();

enum class open_status {
  opened,
  missing,  // no file of that name
  failed,   // anything else: no access, a folder where a file must be, ...
};

// What tells one file from every other on the machine, whatever its names:
// its device and file number on POSIX systems, its volume serial number and
// file index on Windows.
struct file_identity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;

  friend bool operator==(const file_identity&, const file_identity&) = default;
};

// Stores the identity of the entry `path` itself in `*out`: of a symbolic
// link (on Windows, any reparse point), the link's own, not what it names.
// Returns false when there is no such entry or it cannot be told.
[[nodiscard]] bool identity_of(const char* path, file_identity* out);

// True when the entry `path` is a symbolic link (on Windows, any reparse
// point: a symbolic link, a junction, a mount point), whether or not it
// names a file. False when it is anything else, or missing.
[[nodiscard]] bool is_symbolic_link(const char* path);

// A file is moved, never copied; a file moved from is closed.
class file {
 public:
  file() = default;

  // Opens `path` for reading. On success stores the open file in `*out`;
  // otherwise says whether the file is missing or could not be opened, and
  // leaves `*out` closed. Only a regular file is opened: anything else of
  // that name (a folder, a FIFO, a device, a link to one) gives `failed`,
  // and the open never waits for it.
  [[nodiscard]] static open_status open_for_reading(const char* path,
                                                    file* out);

  // Opens `path` for reading and appending, creating it when it is missing;
  // every write goes to its end, and reads go from its start on. Only a
  // regular file is opened, as by `open_for_reading`, and the open never
  // waits. A missing file is created, exclusively: `*created` says whether
  // this call created it, and a name that is taken meanwhile, or a link that
  // names no file, gives `failed` rather than a file made through the link.
  // `missing` is never given.
  [[nodiscard]] static open_status open_for_appending(const char* path,
                                                      file* out, bool* created);

  // Creates `path` as a new, empty file open for writing. Any file or link
  // of that name is removed first, so nothing that the name stood for before
  // is written to; a folder of that name stays, and gives `failed`.
  [[nodiscard]] static open_status open_new(const char* path, file* out);

  bool is_open() const { return native_ != nullptr; }

  // Reads up to `capacity` bytes into `buffer`. On success stores the count
  // in `*got` (0 at the end of the file) and returns true; on failure
  // returns false.
  [[nodiscard]] bool read(char* buffer, std::size_t capacity, std::size_t* got);

  // Reads the byte at `offset` without moving the file position. Returns
  // false when it cannot be read.
  [[nodiscard]] bool read_byte_at(std::uint64_t offset, char* byte);

  // Reads up to `capacity` bytes from `offset` on into `buffer`, without
  // moving the file position. On success stores the count in `*got` (fewer
  // than `capacity` only at the end of the file) and returns true; on
  // failure returns false.
  [[nodiscard]] bool read_at(std::uint64_t offset, char* buffer,
                             std::size_t capacity, std::size_t* got);

  // Writes all `size` bytes. Returns false when any of them could not be
  // written; some may then have reached the file.
  [[nodiscard]] bool write_all(const char* data, std::size_t size);

  // Stores the file's size in `*size`. Returns false on failure.
  [[nodiscard]] bool size(std::uint64_t* size);

  // True when the entry `path` is this very file, not a link to it.
  [[nodiscard]] bool is_named(const char* path);

  // Stores what tells this file from every other in `*out`. Returns false
  // when the system cannot tell it.
  [[nodiscard]] bool identity(file_identity* out);

  // True when the file has more than one name: a hard link count above 1.
  // False also when the count cannot be read.
  [[nodiscard]] bool has_other_names();

  // True when this process may not write to the file by its permissions:
  // on POSIX systems, when the owner, group or other write bit that applies
  // to the process is clear, and for root, which may write any file, only
  // when no write bit is set at all; on Windows, when the file has the
  // read-only attribute. False also when the permissions cannot be read.
  [[nodiscard]] bool is_read_only();

  // Gives this file the access permissions of `other`, and its owner and
  // group where the system lets this process give them (root may, another
  // user may keep a group it belongs to); an owner or group that may not be
  // given is left as it is. Returns false when the permissions could not be
  // set.
  [[nodiscard]] bool take_owner_and_permissions_of(file& other);

  // Cuts the file to `size` bytes. Returns false on failure.
  [[nodiscard]] bool truncate(std::uint64_t size);

  // Makes everything written so far durable on the device. Returns false on
  // failure.
  [[nodiscard]] bool sync();

  // Asks the system to start writing the `length` bytes at `offset` to the
  // device now, without waiting for it, so that a later sync has less left
  // to do; where the system has no such request, does nothing. Only a hint:
  // it makes nothing durable and changes nothing that sync() reports, so it
  // gives no result.
  void start_write_back(std::uint64_t offset, std::uint64_t length);

  // Closes the file. Returns false when the system reports that the close
  // failed (written data may then be lost); the file is closed either way.
  // Closing a file that is not open returns true.
  [[nodiscard]] bool close();

 private:
  // The system's own handle of the open file, and the ways of opening one;
  // each system's file defines it.
  struct native;
  // Closes the file, whatever the close reports.
  struct closer {
    void operator()(native* handle) const;
  };
  using native_ptr = std::unique_ptr<native, closer>;
  friend bool sync_current_folder();
  explicit file(native_ptr native) : native_(std::move(native)) {}

  native_ptr native_;  // null while no file is open
};

enum class replace_status {
  replaced,
  // Windows only: the move was refused because another program has one of
  // the files open (a file open for reading cannot be replaced there); it
  // may succeed once that program lets go of it.
  in_use,
  // `to` names another file than the one the move was to replace; nothing
  // was moved.
  target_changed,
  failed,  // anything else, also when what `to` names cannot be told
};

// Moves `from` over `to` in one step: afterwards `to` names what `from`
// named, and `from` is gone; anyone opening `to` sees either the old file or
// the new one, never a mix. Gives `replaced` when it moved; otherwise both
// files are as they were. With `only_over`, the identity of the file that
// `to` is to name, the move is made only while `to` still names that very
// file: where the system exchanges two names in one step (Linux), the names
// are exchanged, the file that `from` then names is checked and removed,
// or the exchange undone when it is another; elsewhere `to` is looked at
// right before the move, with nothing in between but what the system
// needs. `open_target`, when given, is the caller's own open file of
// `to`, kept open until now so that its file number cannot go to another
// file: it is closed as late as the system allows, before the look at `to`
// where an open file cannot be replaced (Windows), after the move
// elsewhere; closed either way.
[[nodiscard]] replace_status replace_file(
    const char* from, const char* to, const file_identity* only_over = nullptr,
    file* open_target = nullptr);

// Removes the file `path`. Returns false when it could not be removed.
[[nodiscard]] bool remove_file(const char* path);

// Makes the names in the current folder (files created, moved or removed)
// durable on the device. Returns false on failure.
[[nodiscard]] bool sync_current_folder();

}  // namespace pol::platform

#endif  // POL_STOCK_PLATFORM_FILES_H_
