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
// given out, and not at all when the record is not given whole. A name that
// memory cannot hold stops the reader with record_too_large.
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
// empty otherwise.
using written_form = written_record;

struct read_result {
  read_status status;
  // For `record`: the record whole, every value and its name, where the
  // purpose wants it whole or it has no written form; null otherwise (the
  // record is then in `written`). It is the reader's own, valid until the
  // reader's next call.
  material* record = nullptr;
  // For `record`: its number, whole or not.
  std::uint32_t number = 0;
  // For `record`: its written form, where it has one; its views stay valid
  // until the reader writes over its buffer (see view_keeper).
  written_form written = {};
  // For `failed`: data_damaged when a record cannot be parsed or the bytes
  // end inside it, record_too_large when memory cannot hold its name,
  // data_unreadable when the source failed.
  store_failure failure{failure_kind::data_unreadable};
};

// What the store reads records for: which records it needs whole (all,
// none, or the one of a number) and whether it needs names at all. A record
// not needed whole is given with its written form alone where it has one;
// one without that form is given whole all the same, as it is read, where
// names are needed. Where they are not, no record is given whole: only its
// number, and its written form where it has one.
class reading_purpose {
 public:
  // Every record whole.
  static constexpr reading_purpose every_record() {
    return reading_purpose(0, kEveryNumber, true);
  }

  // The list: no record needed whole; it shows a written record from its
  // written form.
  static constexpr reading_purpose list() {
    return reading_purpose(0, 0, true);
  }

  // Numbering (store_reader::read_largest_number): the numbers alone; no
  // name is held, of any record.
  static constexpr reading_purpose numbering() {
    return reading_purpose(0, 0, false);
  }

  // The pass of `number`: the records of that number whole (so that memory
  // that cannot hold the name stops the reader with record_too_large at its
  // line); the others are copied from their written form where they have
  // one.
  static constexpr reading_purpose pass_of(std::uint32_t number) {
    return reading_purpose(number, 1, true);
  }

 private:
  friend class store_reader;
  friend class reader_paths;  // for the tests: every other way of reading

  static constexpr std::uint64_t kEveryNumber = std::uint64_t{1} << 32;

  constexpr reading_purpose(std::uint32_t first, std::uint64_t count,
                            bool names)
      : whole_first_(first), whole_count_(names ? count : 0), names_(names) {}

  // True when the record of `number` is wanted whole.
  constexpr bool wants_whole(std::uint32_t number) const {
    return std::uint64_t{number} - whole_first_ < whole_count_;
  }

  // The numbers of the records wanted whole: `whole_count_` from
  // `whole_first_` on (kEveryNumber: all; 0: none).
  std::uint64_t whole_first_;
  std::uint64_t whole_count_;
  // False: the names are checked and skipped.
  bool names_;
  // The line break of the records given with their written form: empty for
  // this build's own (platform::text_line_break()). With a line break other
  // than LF or CR LF, no record is.
  std::string_view line_break_ = {};
};

// Told by a reader right before it writes over the bytes of its buffer,
// so that whoever still holds views of records it gave can use them first
// (the pass writes its runs of unchanged records from where they stand).
class view_keeper {
 public:
  virtual ~view_keeper() = default;
  virtual void before_buffer_changes() = 0;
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
  [[gnu::always_inline]] const read_result& read_material() {
    // Inline, so that a loop over the records takes in the fast path whole:
    // a record in the written form right at the position, in a buffer
    // whose marks are made, with a window of bytes ahead of it. White space
    // there is no record in that form, and goes the full way.
    if (marks_current_ && filled_ - position_ >= kWindow) [[likely]] {
      // Each line break's own check, its sizes known where it is made.
      const std::size_t end =
          *written_break_ == line_break_style::line_feed
              ? find_written_record(buffer_, filled_, *marks_, position_,
                                    line_break_style::line_feed,
                                    &result_.written)
              : find_written_record(buffer_, filled_, *marks_, position_,
                                    line_break_style::carriage_return_line_feed,
                                    &result_.written);
      if (end != 0 && take_written(end)) [[likely]] {
        return result_;
      }
    }
    return read_material_fully();
  }

  // Reads every record left as read_material would, handing each to the
  // caller: a record that the fast path finds and that the purpose does not
  // want whole as its written form, through `take_written(written)`, every
  // other one through `take(result)`, the result that read_material gives,
  // which gives false to stop there. Gives the end, or why reading stopped,
  // as read_material, or the record at which `take` stopped it. A written
  // form's views stay valid as those that read_material gives; where the
  // purpose wants no record whole, a written form given to `take_written`
  // holds 0 for its number, which its digits tell. Inline, so
  // that the caller's loop holds the fast path with nothing between one
  // record and the next but their checks and what the caller does.
  template <typename TakeWritten, typename Take>
  [[gnu::always_inline]] const read_result& read_each(
      TakeWritten&& take_written, Take&& take) {
    for (;;) {
      if (marks_current_) {
        // Where no record is wanted whole, no number's value is needed.
        constexpr auto kLf = line_break_style::line_feed;
        constexpr auto kCrLf = line_break_style::carriage_return_line_feed;
        const bool cr_lf = *written_break_ != kLf;
        if (purpose_.whole_count_ == 0) {
          if (cr_lf) {
            take_written_run<written_number::checked, kCrLf>(take_written);
          } else {
            take_written_run<written_number::checked, kLf>(take_written);
          }
        } else if (cr_lf) {
          take_written_run<written_number::value, kCrLf>(take_written);
        } else {
          take_written_run<written_number::value, kLf>(take_written);
        }
      }
      const read_result& result = read_material_fully();
      if (result.status != read_status::record || !take(result)) {
        return result;
      }
    }
  }

  // Reads every record left as read_material would, keeping only the
  // largest of their numbers (0 when there is none) in `*largest`. Gives
  // the end when all were read, or why reading stopped, as read_material;
  // `*largest` is set either way. The records' names and other values are
  // checked but not kept.
  const read_result& read_largest_number(std::uint32_t* largest);

  // Has `keeper` told before each time the buffer is written over from now
  // on (null: nobody). The views of the written forms given stay valid
  // until then.
  void keep_views_with(view_keeper* keeper) { keeper_ = keeper; }

 private:
  friend class reader_paths;  // reads byte by byte alone, to compare

  // With `marks` false, every record is read byte by byte.
  store_reader(byte_source* source, std::size_t buffer_size,
               reading_purpose purpose, bool marks);

  // The records in the written form from position_ on, with a window
  // ahead of each, that the purpose does not want whole, each handed to
  // `take_written` (see read_each) and passed; stops at the first other.
  // With written_number::checked their numbers are not taken.
  template <written_number kNumber, line_break_style kLineBreak,
            typename TakeWritten>
  [[gnu::always_inline]] void take_written_run(TakeWritten& take_written) {
    // Locals, which no store of the loop's can change.
    const char* const bytes = buffer_;
    const std::size_t filled = filled_;
    const byte_marks::view marks = *marks_;
    const reading_purpose purpose = purpose_;
    std::size_t at = position_;
    std::uint64_t records = 0;
    written_form found;
    while (filled - at >= kWindow) {
      const std::size_t end = find_written_record<kNumber>(
          bytes, filled, marks, at, kLineBreak, &found);
      if (end == 0) break;
      if constexpr (kNumber == written_number::value) {
        if (purpose.wants_whole(found.number)) break;
      }
      take_written(found);
      ++records;
      at = end;
    }
    position_ = at;
    line_ += 3 * records;
  }

  // Takes the records in the written form from position_ on, with a
  // window ahead of each but the first, and passes them, keeping the
  // largest of their numbers and `*most` in `*most`. False when there is
  // none at position_.
  template <line_break_style kLineBreak>
  bool largest_written_number(std::uint32_t* most);

  // read_material's full way: past white space, with the buffer refilled
  // and the marks made as needed, by the fast path or byte by byte.
  const read_result& read_material_fully();
  bool refill();
  // Moves the unread bytes to the buffer's start and fills the rest, when
  // fewer than kWindow bytes are left.
  void fill_window();
  // Skips white space, counting lines. True when a byte stands at
  // position_; false at the end of the bytes or when the source failed.
  bool skip_white_space();
  // Tells the keeper, if any, that the buffer is to be written over.
  void before_buffer_changes() {
    if (keeper_ != nullptr) keeper_->before_buffer_changes();
  }
  // Finds the written record that begins at position_ into result_.written
  // (the marks made first, when they are not the buffer's) and gives its
  // end; 0 when there is none. Moves nothing.
  std::size_t find_written();
  // Takes the written record that find_written found, which ends at `end`,
  // into result_: whole where the purpose wants it so. Moves past it. False,
  // leaving the position as it was, when memory cannot hold the name.
  bool take_written(std::size_t end) {
    if (purpose_.wants_whole(result_.written.number)) {
      if (!take_whole()) return false;
    } else {
      result_.record = nullptr;
    }
    result_.status = read_status::record;
    result_.number = result_.written.number;
    line_ += 3;
    position_ = end;
    return true;
  }
  // Fills the record with the written record found, whole, and gives it
  // out; false when memory cannot hold its name.
  bool take_whole();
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
  view_keeper* keeper_ = nullptr;
  // What the last call gave.
  read_result result_{read_status::end};
};

}  // namespace pol

#endif  // POL_STOCK_STORE_INTERNAL_STORE_READER_H_
