// The reader of data.txt: its records in file order, up to the end of its
// data.
// Only the store's own sources and their tests reach this header (the
// build gives it to no other layer); the rest of the system goes through
// store.h.
#ifndef POL_STOCK_STORE_INTERNAL_DATA_FILE_H_
#define POL_STOCK_STORE_INTERNAL_DATA_FILE_H_

#include <cstdint>

#include "platform/files.h"
#include "store/internal/store_reader.h"

namespace pol {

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

  // Reads `data`, a file opened elsewhere (the store's session), from its
  // current position up to `length` bytes on, the end of its data as fixed
  // by its opener. `data` must outlive the reading.
  void read_from(platform::file& data, std::uint64_t length);

  // The next record, the end of the data, or why reading stopped (see
  // store_reader), valid until the next call. Only to be called after a
  // successful open.
  [[gnu::always_inline]] const read_result& read_material() {
    return reader_.read_material();
  }

  // Reads every record left, handing each to the caller (see
  // store_reader::read_each).
  template <typename TakeWritten, typename Take>
  [[gnu::always_inline]] const read_result& read_each(
      TakeWritten&& take_written, Take&& take) {
    return reader_.read_each(take_written, take);
  }

  // Reads every record left, keeping only the largest number (see
  // store_reader::read_largest_number).
  const read_result& read_largest_number(std::uint32_t* largest);

  // Has `keeper` told before the reader writes over its buffer (see
  // store_reader::keep_views_with).
  void keep_views_with(view_keeper* keeper) { reader_.keep_views_with(keeper); }

  // Closes the file that open() opened.
  void close();

 private:
  // Fixes where the data of the file just opened (`opened`) end; gives
  // `opened`, or `failed`, with the file closed, when that cannot be told.
  platform::open_status end_data(platform::open_status opened);

  // The file's bytes up to the end of its data.
  class file_source : public byte_source {
   public:
    explicit file_source(platform::file* file) : file_(file) {}
    bool read(char* buffer, std::size_t capacity, std::size_t* got) override;
    void read_from(platform::file* file, std::uint64_t length) {
      file_ = file;
      left_ = length;
    }

   private:
    platform::file* file_;
    std::uint64_t left_ = 0;  // bytes of data not yet read
  };

  platform::file file_;
  file_source source_;
  store_reader reader_;
};

}  // namespace pol

#endif  // POL_STOCK_STORE_INTERNAL_DATA_FILE_H_
