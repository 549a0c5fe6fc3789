// Reads the records of the data file format from a stream of bytes, one
// record per call, without knowing where the bytes come from: a file, or a
// string in the tests. The reader takes the four numbers and the words of the
// name as items separated by white space (space, tab, line feed, vertical
// tab, form feed, carriage return), so the line structure of a record does
// not matter; a name ends at its first word that begins with '<' (the rules
// are those of store/format.h). It counts
// lines as it goes, so that damage can be reported by the line on which the
// damaged record begins.
#ifndef POL_STOCK_STORE_STORE_READER_H_
#define POL_STOCK_STORE_STORE_READER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "store/failure.h"
#include "store/material.h"

namespace pol {

// Where a store_reader takes its bytes from.
class byte_source {
 public:
  virtual ~byte_source() = default;

  // Reads up to `capacity` bytes into `buffer`. On success stores the count
  // in `*got`, 0 meaning the end of the bytes, and returns true. Returns
  // false when the bytes cannot be read.
  virtual bool read(char* buffer, std::size_t capacity, std::size_t* got) = 0;
};

enum class read_status {
  record,  // a record was read
  end,     // only white space was left: the end of the data
  failed,  // see `failure`
};

struct read_result {
  read_status status;
  // The record read, owned by the caller; set only for `record`.
  std::unique_ptr<material> record = nullptr;
  // For `failed`: data_damaged when a record cannot be parsed or the bytes
  // end inside it, data_unreadable when the source failed.
  store_failure failure{failure_kind::data_unreadable};
};

class store_reader {
 public:
  static constexpr std::size_t kBufferSize = std::size_t{256} * 1024;
  // Records up to this size are read in one sweep over the buffer.
  static constexpr std::size_t kWindow = std::size_t{16} * 1024;

  explicit store_reader(byte_source* source,
                        std::size_t buffer_size = kBufferSize);

  // Reads the next record. Once a call has given anything but `record`,
  // every later call gives the same again.
  read_result read_material();

 private:
  enum class word_status { word, end, failed };

  // Skips white space and takes the next word, storing where it begins in
  // `*line`. The view stays valid until the next call.
  word_status next_word(std::string_view* word, std::uint64_t* line);
  bool refill();
  // Moves the unread bytes to the buffer's start and fills the rest, when
  // fewer than kWindow bytes are left.
  void fill_window();
  // Reads the next record when it is well formed and lies whole in the
  // buffer, ended by white space; otherwise reads nothing and gives null.
  std::unique_ptr<material> read_whole_record();
  // Takes the next word of a record that has begun; the bytes ending before
  // it mean the record was cut short. Gives nothing when a word was taken;
  // otherwise why the record cannot be read.
  std::optional<failure_kind> next_word_of_record(std::string_view* word);
  // Reads the words of a name up to the first that begins with '<' (which
  // is taken too), each followed by one space. Gives nothing when it read a
  // whole name; otherwise why it stopped.
  std::optional<failure_kind> read_name(std::string* name);
  // Gives the end, or the failure, now and from every later call.
  read_result stop_at_end();
  read_result stop(const store_failure& failure);
  // Stops with `kind`; damage is named by the line the record began on.
  read_result stop(failure_kind kind, std::uint64_t record_line);

  byte_source* source_;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_;
  std::size_t position_ = 0;
  std::size_t filled_ = 0;
  std::uint64_t line_ = 1;
  bool source_failed_ = false;
  bool stopped_ = false;
  read_status stop_status_ = read_status::end;
  store_failure stop_failure_{failure_kind::data_unreadable};
  std::string spill_;  // a word that crosses the end of the buffer
};

}  // namespace pol

#endif  // POL_STOCK_STORE_STORE_READER_H_
