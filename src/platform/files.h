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

// What an open came to, and why it failed where the system tells it.
enum class open_status {
  opened,
  missing,       // no file of that name
  link,          // the name is a symbolic link (on Windows, any reparse
                 // point), and this open never goes through one
  not_regular,   // a folder, a FIFO, a device: no plain file
  denied,        // this user may not open the file in that way
  read_only_fs,  // the file is to be written on a file system mounted
                 // read-only
  exists,        // an exclusive creation found the name taken
  in_use,        // Windows only: another program has the file open in a way
                 // that keeps this open out
  failed,        // anything else
};

// What tells one file from every other on the machine, whatever its names:
// its device and file number on POSIX systems, its volume serial number and
// file index on Windows.
struct file_identity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;

  friend bool operator==(const file_identity&, const file_identity&) = default;
};

// What a file's metadata said at one moment: enough to tell whether the
// file is still the one read, unchanged since, and under one name.
struct file_state {
  file_identity identity;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;  // last write of the data
  std::int64_t changed_ns = 0;   // last change of the data or the metadata
  std::uint64_t links = 0;       // how many names the file has
  friend bool operator==(const file_state&, const file_state&) = default;
};

// What a look at a name found.
enum class look_status {
  found,
  missing,  // no entry of that name
  failed,   // the system could not tell
};

// Stores the state of the entry `path` itself in `*out`: of a symbolic link
// (on Windows, any reparse point), the link's own, not what it names.
[[nodiscard]] look_status state_of(const char* path, file_state* out);

// As state_of, the identity alone.
[[nodiscard]] bool identity_of(const char* path, file_identity* out);

// How a lock is held: by any number of holders at once, or by one alone.
enum class lock_mode {
  shared,
  exclusive,
};

// What one try of a lock on an open file came to.
enum class lock_attempt {
  locked,  // the lock is held until the file is closed or unlocked
  taken,   // another holder has a lock that keeps this one out
  failed,  // the file cannot be locked
};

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
  // With `through_links` false, a name that is a symbolic link (on
  // Windows, any reparse point) is not opened through and gives `link`.
  [[nodiscard]] static open_status open_for_reading(const char* path, file* out,
                                                    bool through_links = true);

  // How a change opens the file it changes.
  enum class change_access {
    reading,    // read only; the file is replaced, not written
    appending,  // read, and every write goes to the file's end
    // Only to see whether the file may be changed, before a change waits
    // for its lock: asks for writing where an open tells more by it
    // (POSIX systems), and on Windows reads only, sharing everything, so
    // that it keeps out neither a change nor another look.
    looking,
  };

  // Opens the existing file `path` for a change: never through a symbolic
  // link (`link`), only a regular file (`not_regular`), never waiting. It
  // asks for writing as well as reading, so that a file this user may not
  // write, or one on a file system mounted read-only (`read_only_fs`), is
  // told at once. Where only the writing is refused and the permissions say
  // so, the file is opened for reading alone, and is_read_only() tells it;
  // where they do not (an access list, a file system's own refusal), the
  // file is opened for reading alone for `reading`, and gives `denied` for
  // `appending`. On Windows others may read
  // the file while it is open here, but neither write it nor remove or
  // replace it: no other program changes it in place or moves another file
  // over it until it is closed (`in_use` when another has it open so).
  // Reads go from the file's start on; with `appending`, writes go to its
  // end.
  [[nodiscard]] static open_status open_for_change(const char* path,
                                                   change_access access,
                                                   file* out);

  // Creates `path`, exclusively, as a new, empty file opened as
  // open_for_change opens one for appending. A name that is taken, even by a
  // link that names no file, gives `exists`; nothing is made through a link.
  [[nodiscard]] static open_status create_for_appending(const char* path,
                                                        file* out);

  // Opens `path` as a lock file: never through a symbolic link, only a
  // regular file. With `make`, for reading and writing, creating it when it
  // is missing (readable and writable for everyone, as narrowed by the
  // umask), or for reading only when it may not be written (another user's
  // lock file, a read-only folder); without, for reading only, never
  // creating it. On Windows the file cannot be removed or renamed while it
  // is open here.
  [[nodiscard]] static open_status open_for_locking(const char* path, bool make,
                                                    file* out);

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

  // Stores the open file's state in `*out`; false when the system cannot
  // tell it.
  [[nodiscard]] bool state(file_state* out);

  // True when the entry `path` is this very file, not a link to it.
  [[nodiscard]] bool is_named(const char* path);

  // Stores what tells this file from every other in `*out`. Returns false
  // when the system cannot tell it.
  [[nodiscard]] bool identity(file_identity* out);

  // Tries once to lock the file in `mode`, without waiting. A lock is held
  // until unlock() or until the file is closed; the system lets go of it
  // when the process ends. On Windows a locked range keeps other handles
  // from reading it: only a lock file is locked there.
  [[nodiscard]] lock_attempt try_lock(lock_mode mode);

  // Lets go of a lock taken by try_lock; the file stays open. Does nothing
  // when none is held.
  void unlock();

  // True when this process may not write to the file by its permissions:
  // on POSIX systems, when the owner, group or other write bit that applies
  // to the process is clear, and for root, which may write any file, only
  // when no write bit is set at all; on Windows, when the file has the
  // read-only attribute. False also when the permissions cannot be read.
  [[nodiscard]] bool is_read_only();

  // Gives this file the access permissions of `other`, and its owner and
  // group where the system lets this process give them (root may, another
  // user may keep a group it belongs to); an owner or group that may not be
  // given is left as it is, and so are permissions on a file system that
  // keeps one set for all its files (it implements no change of them, or
  // refuses every one). Returns false when the permissions could not be
  // set for any other reason.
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
  // may succeed once that program lets go of it. Nothing was moved.
  in_use,
  // `to` names another file than the one the move was to replace.
  target_changed,
  // `to` names that file, but its size or the time of its last write is no
  // longer what was noted: it was written to in place.
  target_edited,
  // That file, or `from`, has more names than the one: a move would part
  // them.
  target_linked,
  // The move was made, and what `to` had come to name instead of the file
  // to replace could not be put back: `to` holds what `from` held, and the
  // file it displaced is kept (replace_result::kept says where).
  kept_after_move,
  // `to` names a file that came to it during the move, and another file
  // that came to it, which cannot be given its name back, is kept
  // (replace_result::kept says where); `from`'s bytes are in neither.
  kept_instead,
  failed,  // anything else, also when what `to` names cannot be told
};

// Where replace_file keeps a file that it may not remove and cannot put
// back under its name: the first free name of `stem`, a number k from 1 on,
// and `extension` ("data-kept-1.txt"), made without replacing anything.
struct kept_names {
  const char* stem;
  const char* extension;
};

struct replace_result {
  replace_status status;
  // For kept_after_move and kept_instead: the number k of the kept name, or
  // 0 when no such name could be made and the file stays under `from`'s.
  std::uint32_t kept = 0;
};

// Moves `from` over `to` in one step: afterwards `to` names what `from`
// named, and `from` is gone; anyone opening `to` sees either the old file or
// the new one, never a mix. Gives `replaced` when it moved.
//
// With `only_over`, the state of the file that `to` is to name, noted when
// it was read, the move replaces only that very file, unchanged since (the
// same size and time of its last write, and names) and `from` only while it
// has no other name: on Linux the two names are exchanged in one step and
// the file then under `from` is compared with `only_over`, and removed, or
// the exchange undone when it is another or was changed; on Windows the
// move keeps what it replaced under a kept name, compares that, removes it,
// or moves it back. Every file that came to `to` meanwhile is left under
// `to` or kept under a name of `keep` (kept_after_move, kept_instead);
// on every other failure both names are as they were. Where the system can
// exchange no names (some file systems), `to` is looked at right before the
// move instead, with nothing in between but what the system needs.
//
// `open_target`, when given, is the caller's own open file of `to`, kept
// open until now so that its file number cannot go to another file: it is
// closed as late as the system allows, before the move where an open file
// cannot be replaced (Windows), after it elsewhere; closed either way.
[[nodiscard]] replace_result replace_file(const char* from, const char* to,
                                          const file_state* only_over = nullptr,
                                          file* open_target = nullptr,
                                          const kept_names* keep = nullptr);

// Removes the file `path`. Returns false when it could not be removed.
[[nodiscard]] bool remove_file(const char* path);

// Makes the names in the current folder (files created, moved or removed)
// durable on the device. Returns false on failure.
[[nodiscard]] bool sync_current_folder();

}  // namespace pol::platform

#endif  // POL_STOCK_PLATFORM_FILES_H_
