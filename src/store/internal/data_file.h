// The store's own parts behind its front (store.h): the lock that copies of
// the program working in one folder take before they use data.txt, reading
// data.txt's records in order, and appending one.
// Only the store's own sources and their tests reach this header (the
// build gives it to no other layer); the rest of the system goes through
// store.h.
#ifndef POL_STOCK_STORE_INTERNAL_DATA_FILE_H_
#define POL_STOCK_STORE_INTERNAL_DATA_FILE_H_

#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/files.h"
#include "platform/lock.h"
#include "store/failure.h"
#include "store/internal/file_names.h"
#include "store/internal/store_reader.h"
#include "store/material.h"

namespace pol {

// How long a command waits for a lock that another copy holds; a pass over
// a million records takes well under a second.
inline constexpr std::chrono::seconds kLockWait{10};

// The store's exclusive lock as an add or a pass holds it, from before it
// reads data.txt until its change is durable. A change never runs without
// it.
class change_lock {
 public:
  // Takes the lock, waiting up to kLockWait while another copy of the
  // program holds it, and then, within the same wait, the lock on data.txt
  // itself (platform::data_file_lock), which a copy that lost the lock file
  // may still hold. Gives nothing when the lock is held; data_in_use when
  // another copy kept it for the whole wait; lock_unusable when it cannot be
  // held at all: data.txt.lock is a folder, a link, a FIFO or anything but a
  // regular file, it cannot be made or opened, or the system's lock call
  // fails. Makes data.txt.lock when it is missing, and touches nothing else.
  // A data.txt that is missing, or no file that can be locked, is for the
  // reading to report.
  [[nodiscard]] std::optional<store_failure> take();

  // True when data.txt was missing when the lock was taken: a data.txt that
  // has appeared since was made by a copy that lost the lock file.
  bool found_no_data_file() const { return found_no_data_file_; }

  // For right before each step that commits a change: true while the lock
  // taken is still on the regular file named data.txt.lock. When it is not
  // (the file was removed, renamed or replaced), another copy may hold the
  // lock on the file that has the name now, and this one has lost it: it
  // must commit nothing, and leave data.txt and temp.txt alone.
  [[nodiscard]] bool is_kept() const;

  // When the wait begun by take() ends, kLockWait after it began: the
  // longest that the change may wait for other copies in all.
  std::chrono::steady_clock::time_point wait_ends() const { return wait_ends_; }

 private:
  platform::store_lock lock_;
  platform::data_file_lock data_lock_;
  std::chrono::steady_clock::time_point wait_ends_{};
  bool found_no_data_file_ = false;
};

// True when data.txt exists as a regular file that this user may not write
// (file::is_read_only). Every change asks this before it asks for the lock,
// so that such a data.txt is refused at once, whatever the lock file is and
// whoever holds the lock. Reads and changes nothing.
bool data_file_is_read_only();

// Why a change may not touch `data`, data.txt as it opened it under the
// lock: data_read_only when this user may not write it; data_linked when
// the name data.txt is a symbolic link, or the file has another name as
// well (a hard link), so that replacing it would split one store in two.
// Gives nothing when the change may go on. Reads and changes nothing.
std::optional<store_failure> refusal_of_data_file(platform::file& data);

// The records of one data file, read in file order.
class data_file_reader {
 public:
  explicit data_file_reader(reading_purpose purpose);
  data_file_reader(const data_file_reader&) = delete;
  data_file_reader& operator=(const data_file_reader&) = delete;

  // Opens `path` for reading and fixes where its data ends: at the file's
  // size now, before a last byte 0x1A (the end-of-file mark that old DOS
  // editors and `copy /a` leave, which is not taken for data; a 0x1A
  // anywhere else is). The reader never reads past that end, however the
  // file grows afterwards. Gives `opened`, `missing` when there is no such
  // file, or `failed`, also when the size or the last byte cannot be read.
  platform::open_status open(const char* path);

  // As open, for an add: opens `path` for reading and appending through the
  // one open that both take, creating it when it is missing (`*created`
  // says whether this call did; platform::file::open_for_appending). Never
  // gives `missing`.
  platform::open_status open_for_appending(const char* path, bool* created);

  // The next record, the end of the data, or why reading stopped (see
  // store_reader), valid until the next call. Only to be called after a
  // successful open.
  const read_result& read_material();

  // Reads every record left, keeping only the largest number (see
  // store_reader::read_largest_number).
  const read_result& read_largest_number(std::uint32_t* largest);

  // Closes the file.
  void close();

  // The open file itself.
  platform::file& file() { return file_; }

 private:
  // Fixes where the data of the file just opened (`opened`) end; gives
  // `opened`, or `failed`, with the file closed, when that cannot be told.
  platform::open_status end_data(platform::open_status opened);

  // The file's bytes up to the end of its data.
  class file_source : public byte_source {
   public:
    explicit file_source(platform::file* file) : file_(file) {}
    bool read(char* buffer, std::size_t capacity, std::size_t* got) override;
    void end_after(std::uint64_t length) { left_ = length; }

   private:
    platform::file* file_;
    std::uint64_t left_ = 0;  // bytes of data not yet read
  };

  platform::file file_;
  file_source source_;
  store_reader reader_;
};

// Appends `record`'s store text to data.txt, creating the file when it is
// missing, and makes it durable; gives nothing on success. The record's
// lines end as the file's last line break does (LF or CR LF), and with the
// system's own line break in a new or empty file, or one with no line break
// near its end. When the file's last line is not ended (a terminator with
// the end of the file right behind it), it is ended first, in the same
// style. A last byte 0x1A, the end-of-file mark, is not data: the record is
// written in its place. On failure gives data_unwritable, and whatever was
// written is cut away again, so data.txt keeps exactly its earlier bytes (a
// mark that cannot be put back leaves the same records); only when that
// cutting fails too does it give append_not_undone: data.txt may then hold
// the record, or part of it.
//
// The append goes to `data`, data.txt as the caller opened it for
// appending (`created` when that open made it), which the caller may have
// read for the record's number. Right before the first byte is written it
// makes sure that the name data.txt still stands for that file; when it
// does not (another file was moved over the name meanwhile), it gives
// data_replaced and has written nothing, to either file. With `lock`, the
// append is a change under that lock: before the first byte is written it
// also makes sure that the lock is kept, and when it is not, it gives
// data_in_use and has written nothing; so it does when data.txt was missing
// as the lock was taken and another copy has made it since, or come to the
// one made here first. `data` is closed on return.
std::optional<store_failure> append_to_store(const material& record,
                                             platform::file& data, bool created,
                                             const change_lock* lock);

// As above, opening data.txt for appending first.
std::optional<store_failure> append_to_store(const material& record,
                                             const change_lock* lock = nullptr);

}  // namespace pol

#endif  // POL_STOCK_STORE_INTERNAL_DATA_FILE_H_
