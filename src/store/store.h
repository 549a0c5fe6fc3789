// The data file "data.txt" in the current folder, the system's only lasting
// state: the lock that copies of the program working in that folder take
// before they use it, reading its records in order, numbering a new record,
// and appending one. Every operation opens the file itself and has closed it
// when it returns. A missing data.txt is an empty store.
#ifndef POL_STOCK_STORE_STORE_H_
#define POL_STOCK_STORE_STORE_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/files.h"
#include "platform/lock.h"
#include "store/failure.h"
#include "store/material.h"
#include "store/store_reader.h"

namespace pol {

inline constexpr char kDataFileName[] = "data.txt";
inline constexpr char kTempFileName[] = "temp.txt";
// Beside data.txt: the file that every copy of the program working in this
// folder locks (platform/lock.h) while it reads or changes the store. It is
// made empty by the first change that needs it and left in place.
inline constexpr char kLockFileName[] = "data.txt.lock";
// How long a command waits for a lock that another copy holds; a pass over
// a million records takes well under a second.
inline constexpr std::chrono::seconds kLockWait{10};

enum class store_use {
  reading,   // the list: a shared lock, taken only where the lock file exists
  changing,  // an add or a pass: the exclusive lock, making the lock file
};

// Takes the store's lock for `use` into `*lock`, waiting up to kLockWait
// while another copy of the program holds it. Gives nothing when the lock
// is held; also when the lock file cannot be made or opened (a folder the
// user may not write, a link in its place), and then `*lock` holds nothing
// and the store is used as by a single copy. Gives data_in_use when another
// copy kept the lock for the whole wait. Never writes data.txt.
[[nodiscard]] std::optional<store_failure> lock_store(
    store_use use, platform::store_lock* lock);

// The records of one data file, read in file order.
class data_file_reader {
 public:
  explicit data_file_reader(reading_mode mode = {});
  data_file_reader(const data_file_reader&) = delete;
  data_file_reader& operator=(const data_file_reader&) = delete;

  // Opens `path` for reading. Gives `opened`, `missing` when there is no
  // such file, or `failed`.
  platform::open_status open(const char* path);

  // The next record, the end of the data, or why reading stopped (see
  // store_reader). Only to be called after a successful open.
  read_result read_material();

  // Closes the file.
  void close();

  // The open file itself.
  platform::file& file() { return file_; }

 private:
  class file_source : public byte_source {
   public:
    explicit file_source(platform::file* file) : file_(file) {}
    bool read(char* buffer, std::size_t capacity, std::size_t* got) override {
      return file_->read(buffer, capacity, got);
    }

   private:
    platform::file* file_;
  };

  platform::file file_;
  file_source source_;
  store_reader reader_;
};

struct numbering_outcome {
  // The new record's number; 0 when there is a failure.
  std::uint32_t number = 0;
  // data_unreadable, data_damaged, or numbers_exhausted when a record
  // already carries kLargestValue.
  std::optional<store_failure> failure = std::nullopt;
};

// The number for a new record: 1 + the largest number stored in data.txt,
// 1 when the file is missing or holds no record. Reads and checks the whole
// file, holding no name, and changes nothing.
numbering_outcome next_number();

// Appends `record`'s store text to data.txt, creating the file when it is
// missing, and makes it durable; gives nothing on success. The record's
// lines end as the file's last line break does (LF or CR LF), and with the
// system's own line break in a new or empty file, or one with no line break
// near its end. When the file's last line is not ended (a terminator with
// the end of the file right behind it), it is ended first, in the same
// style. On failure gives data_unwritable, and whatever was written is cut
// away again, so data.txt keeps exactly its earlier bytes; only when that
// cutting fails too does it give append_not_undone: data.txt may then hold
// the record, or part of it.
std::optional<store_failure> append_to_store(const material& record);

// The add: under the store's exclusive lock, numbers a new record with
// next_number and appends it with append_to_store, the volume 0; gives
// nothing on success. Before anything is read it gives data_in_use when the
// lock stayed taken, data_unreadable when data.txt exists but is no regular
// file or cannot be opened, and data_read_only when this user may not write
// to it; after that, the failures of numbering and appending. data.txt is
// changed only on success.
std::optional<store_failure> add_to_store(std::string name, bool is_fuel,
                                          std::uint32_t price);

}  // namespace pol

#endif  // POL_STOCK_STORE_STORE_H_
