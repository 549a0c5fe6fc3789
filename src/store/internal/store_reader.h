// Reads the records of the data file format from a stream of bytes, one
// record per call, without knowing where the bytes come from: a file, or a
// string in the tests. The reader takes the number words and the words of
// the name as items separated by white space (space, tab, line feed, vertical
// tab, form feed, carriage return), so the line structure of a record does
// not matter; a name ends at its first word that begins with '<' (the rules
// are those of store/format.h). It counts lines as it goes, so that damage
// can be reported by the line on which the damaged record begins.
//
// Memory stays bounded whatever the bytes: a number word is judged byte by
// byte and never held, so a word that cannot be a number is damage at its
// first byte that cannot belong to one, and the reader reads no further; the
// terminator word is skipped, not held; a name is held once, in the record
// given out, and not at all when names are not wanted. A name that memory
// cannot hold stops the reader with record_too_large.
//
// Records in the exact form a pass writes them (see append_record_text: the
// numbers without '+' or leading zeros, parted by single spaces, the name's
// words each followed by one space, "<br/>", each line ended by this build's
// line break) are given out with their bytes as they stand, so that a caller
// can copy them rather than write them anew. Where the processor has the
// instructions for it, such records are found whole by the fast path
// (store/internal/written_record.h); every other record, and every record on
// other processors, is read byte by byte. Both ways give the same records
// and the same failures.
#ifndef POL_STOCK_STORE_INTERNAL_STORE_READER_H_
#define POL_STOCK_STORE_INTERNAL_STORE_READER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "store/failure.h"
#include "store/format.h"
#include "store/internal/written_record.h"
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

// A record's bytes as they stand in the data, when they are exactly what a
// pass would write for it: the fast path's record whole (its views into the
// reader's buffer), which the list line reads its digits from; every view
// empty, and every value 0, otherwise.
using written_form = written_record;

struct read_result {
  read_status status;
  // The record read; set only for `record`. It is the reader's own, and it
  // and `written` stay valid until the reader's next call.
  material* record = nullptr;
  written_form written = {};
  // For `failed`: data_damaged when a record cannot be parsed or the bytes
  // end inside it, record_too_large when memory cannot hold its name,
  // data_unreadable when the source failed.
  store_failure failure{failure_kind::data_unreadable};
};

// What the store reads records for; each purpose takes of a record given
// with its written form only what it needs. A record read byte by byte
// always carries all its values and its name (but in numbering).
class reading_purpose {
 public:
  // The list: of a record given with its written form, only the values that
  // the fast path reads (written_values in store/internal/written_record.h),
  // the others 0, and its name empty (its digits and its name are in the
  // written form).
  static constexpr reading_purpose list() {
    reading_purpose purpose;
    purpose.names_of_written_records_ = false;
    purpose.all_values_ = false;
    return purpose;
  }

  // Numbering (store_reader::read_largest_number): the numbers; no name is
  // held, of any record.
  static constexpr reading_purpose numbering() {
    reading_purpose purpose = list();
    purpose.names_ = false;
    return purpose;
  }

  // The pass of `number`: as the list, but a record of that number carries
  // all its values and its name all the same (so that memory that cannot
  // hold the name stops the reader with record_too_large at its line).
  static constexpr reading_purpose pass_of(std::uint32_t number) {
    reading_purpose purpose = list();
    purpose.all_values_of_ = number;
    return purpose;
  }

 private:
  friend class store_reader;
  friend class reader_paths;  // for the tests: every other way of reading

  // No number: above every record's.
  static constexpr std::uint64_t kNoNumber = std::uint64_t{1} << 32;

  constexpr reading_purpose() = default;

  // False: the names are checked and skipped, and every record's name is
  // empty.
  bool names_ = true;
  // False: a record given with its written form has its name there only.
  bool names_of_written_records_ = true;
  // False: a record given with its written form carries only the values
  // that the fast path reads (the others are checked as fully).
  bool all_values_ = true;
  // A record with this number carries all its values and its name.
  std::uint64_t all_values_of_ = kNoNumber;
  // The line break of the records given with their written form: empty for
  // this build's own (platform::text_line_break()). With a line break other
  // than LF or CR LF, no record is.
  std::string_view line_break_ = {};
};

class reader_paths;  // for the tests

class store_reader {
 public:
  static constexpr std::size_t kBufferSize = std::size_t{256} * 1024;
  // Records up to this size are checked whole in the buffer.
  static constexpr std::size_t kWindow = std::size_t{16} * 1024;

  store_reader(byte_source* source, reading_purpose purpose,
               std::size_t buffer_size = kBufferSize);
  ~store_reader();

  // Reads the next record. Once a call has given anything but `record`,
  // every later call gives the same again. The result is the reader's own,
  // valid until its next call.
  const read_result& read_material();

  // Reads every record left as read_material would, keeping only the
  // largest of their numbers (0 when there is none) in `*largest`. Gives
  // the end when all were read, or why reading stopped, as read_material;
  // `*largest` is set either way. The records' names and other values are
  // checked but not kept.
  const read_result& read_largest_number(std::uint32_t* largest);

 private:
  friend class reader_paths;  // reads byte by byte alone, to compare

  // With `marks` false, every record is read byte by byte.
  store_reader(byte_source* source, std::size_t buffer_size,
               reading_purpose purpose, bool marks);

  bool refill();
  // Moves the unread bytes to the buffer's start and fills the rest, when
  // fewer than kWindow bytes are left.
  void fill_window();
  // Skips white space, counting lines. True when a byte stands at
  // position_; false at the end of the bytes or when the source failed.
  bool skip_white_space();
  // The written record that begins at position_ (the marks made first,
  // when they are not the buffer's); nothing when there is none. Moves
  // nothing.
  std::optional<written_record> find_written();
  // Moves past the written record `found` that find_written gave.
  void move_past(const written_record& found);
  // Takes the written record `found` into result_, with the values and the
  // name that the purpose wants, and moves past it. False, leaving result_
  // and the position as they were, when memory cannot hold the name.
  bool take_written(const written_record& found);
  // Moves to the next record's first byte. False when there is none:
  // result_ then holds the end or the failure.
  bool find_record();
  // Reads the next record byte by byte into result_.
  void read_record_by_bytes();
  // Reads the number word that begins at position_ into `word`, up to the
  // white space or the end of the bytes behind it. Gives nothing when it
  // read a number (word->value() then holds it); otherwise why the record
  // cannot be read.
  std::optional<failure_kind> read_number_word(number_word* word);
  // Reads the words of a name up to the first that begins with '<' (which
  // is skipped too), each followed by one space, into `name` unless it is
  // null. Gives nothing when it read a whole name; otherwise why it stopped.
  std::optional<failure_kind> read_name(std::string* name);
  // Skips the rest of the word at position_. False when the source failed.
  bool skip_word();
  // Gives the end, or the failure, in result_, now and from every later
  // call.
  void stop_at_end();
  void stop(const store_failure& failure);
  // Stops with `kind`; damage is named by the line the record began on.
  void stop(failure_kind kind, std::uint64_t record_line);

  byte_source* source_;
  std::size_t capacity_;
  std::unique_ptr<char[]> storage_;  // the buffer, with room past its end
  char* buffer_;
  reading_purpose purpose_;
  // The line break of the records given with their written form; none
  // when it is neither LF nor CR LF.
  std::optional<line_break_style> written_break_;
  // The marks of the buffer's bytes, for the fast path; null where the
  // processor cannot make them, or when reading byte by byte alone.
  std::unique_ptr<byte_marks> marks_;
  bool marks_current_ = false;  // the marks are those of the buffer's bytes
  std::size_t position_ = 0;
  std::size_t filled_ = 0;
  std::uint64_t line_ = 1;
  bool source_failed_ = false;
  bool source_ended_ = false;
  bool stopped_ = false;
  material record_;
  // What the last call gave.
  read_result result_{read_status::end};
};

}  // namespace pol

#endif  // POL_STOCK_STORE_INTERNAL_STORE_READER_H_
