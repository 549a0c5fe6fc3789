// The reader: the byte-by-byte reading that defines what the data file
// means, its line count and its buffer, and the fast path's records taken
// from store/internal/written_record.h.
#include "store/internal/store_reader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "platform/files.h"
#include "store/format.h"
#include "store/internal/record_filling.h"

namespace pol {
namespace {

// Why a record stops, as the store reports it: damage, and a record too
// large for memory, are named by the line on which the record began.
store_failure failure_of(failure_kind kind, std::uint64_t record_line) {
  if (kind == failure_kind::data_damaged ||
      kind == failure_kind::record_too_large) {
    return {kind, record_line};
  }
  return {kind};
}

// The one place where a name grows. False when memory cannot hold it; the
// name's memory is then given back.
bool grow_name(std::string* name, const char* bytes, std::size_t count) {
  // Taking the append and its failure in one place lets callers turn a false into
  // record_too_large. Swapping with a fresh string gives the memory back, which clear() need not
  // do.
  try {
    name->append(bytes, count);
    return true;
  } catch (const std::bad_alloc&) {
    std::string().swap(*name);
    return false;
  }
}

}  // namespace

store_reader::store_reader(byte_source* source, reading_purpose purpose,
                           std::size_t buffer_size)
    : store_reader(source, buffer_size, purpose, true) {}

// A capacity of at least 1 matters because a read of 0 bytes would look like the end of the data.
// capacity_ is declared before storage_, so it is ready when the allocation uses it; the slack
// behind it is zeroed and never offered to the source.
store_reader::store_reader(byte_source* source, std::size_t buffer_size,
                           reading_purpose purpose, bool marks)
    : source_(source),
      capacity_(std::max<std::size_t>(buffer_size, 1)),
      storage_(new char[capacity_ + kWrittenRecordSlack]()),
      buffer_(storage_.get()),
      purpose_(purpose),
      written_break_(line_break_style_of(purpose.line_break_.empty()
                                             ? platform::text_line_break()
                                             : purpose.line_break_)),
      record_(record_filling::blank()) {
  // marks_ is made only when written_break_ holds a value, so find_written may dereference
  // written_break_ wherever marks_ is set.
  if (marks && written_break_ && byte_marks::available()) {
    marks_ = std::make_unique<byte_marks>(capacity_);
  }
}

store_reader::~store_reader() = default;

bool store_reader::refill() {
  before_buffer_changes();
  position_ = 0;
  filled_ = 0;
  marks_current_ = false;
  if (source_failed_ || source_ended_) return false;
  if (!source_->read(buffer_, capacity_, &filled_)) {
    source_failed_ = true;
    filled_ = 0;
    return false;
  }
  source_ended_ = filled_ == 0;
  return filled_ > 0;
}

void store_reader::fill_window() {
  const std::size_t left = filled_ - position_;
  if (left >= std::min(kWindow, capacity_) || source_failed_ || source_ended_) {
    return;
  }
  before_buffer_changes();
  std::memmove(buffer_, buffer_ + position_, left);
  position_ = 0;
  marks_current_ = false;
  filled_ = left;
  while (filled_ < capacity_) {
    std::size_t got = 0;
    if (!source_->read(buffer_ + filled_, capacity_ - filled_, &got)) {
      source_failed_ = true;
      return;
    }
    if (got == 0) {
      source_ended_ = true;
      return;
    }
    filled_ += got;
  }
}

bool store_reader::skip_white_space() {
  for (;;) {
    if (position_ == filled_ && !refill()) return false;
    const char c = buffer_[position_];
    if (!is_white_space(c)) return true;
    // Only LF counts, so CR LF is one line. The word readers stop in front of white space and
    // leave every line break to be counted here.
    if (c == '\n') ++line_;
    ++position_;
  }
}

bool store_reader::skip_word() {
  for (;;) {
    while (position_ < filled_ && !is_white_space(buffer_[position_])) {
      ++position_;
    }
    if (position_ < filled_) return true;
    // The end of the bytes ends a word too, so a terminator without a line break behind it is
    // complete.
    if (!refill()) return !source_failed_;
  }
}

[[gnu::always_inline]] inline std::size_t store_reader::find_written() {
  if (!marks_current_) {
    marks_->mark(buffer_, filled_);
    marks_current_ = true;
  }
  return find_written_record(buffer_, filled_, *marks_, position_,
                             *written_break_, &result_.written);
}

bool store_reader::take_whole() {
  const written_form& found = result_.written;
  record_filling::reset(record_, written_values(found, true));
  std::string& held = record_filling::name(record_);
  held.clear();
  if (!grow_name(&held, found.name.data(), found.name.size())) return false;
  result_.record = &record_;
  return true;
}

std::optional<failure_kind> store_reader::read_number_word(number_word* word) {
  for (;; ++position_) {
    // The word's state lives in number_word, so a number may be split across two buffers.
    if (position_ == filled_ && !refill()) {
      if (source_failed_) return failure_kind::data_unreadable;
      break;
    }
    const char c = buffer_[position_];
    if (is_white_space(c)) break;
    if (!word->take(c)) return failure_kind::data_damaged;
  }
  if (!word->value()) return failure_kind::data_damaged;
  return std::nullopt;
}

std::optional<failure_kind> store_reader::read_name(std::string* name) {
  for (;;) {
    if (!skip_white_space()) {
      return source_failed_ ? failure_kind::data_unreadable
                            : failure_kind::data_damaged;
    }
    // Tested only at a word's first byte: a '<' further inside a word belongs to the name.
    if (buffer_[position_] == kNameEnd) {
      if (!skip_word()) return failure_kind::data_unreadable;
      return std::nullopt;
    }
    // A word cut by the buffer's end is added in pieces: "Die", then after the refill "sel", and
    // only then the space.
    for (;;) {
      const std::size_t from = position_;
      while (position_ < filled_ && !is_white_space(buffer_[position_])) {
        ++position_;
      }
      if (name != nullptr &&
          !grow_name(name, buffer_ + from, position_ - from)) {
        return failure_kind::record_too_large;
      }
      if (position_ < filled_) break;
      if (!refill()) {
        if (source_failed_) return failure_kind::data_unreadable;
        // The bytes ended inside the name; the next skip_white_space finds nothing and the record
        // is reported as damaged.
        break;
      }
    }
    if (name != nullptr && !grow_name(name, " ", 1)) {
      return failure_kind::record_too_large;
    }
  }
}

void store_reader::read_record_by_bytes() {
  const std::uint64_t record_line = line_;
  number_values values{};
  for (std::size_t index = 0; index < kNumberWords; ++index) {
    if (index > 0 && !skip_white_space()) {
      return stop(source_failed_ ? failure_kind::data_unreadable
                                 : failure_kind::data_damaged,
                  record_line);
    }
    number_word word(signs_of_number_word(index));
    if (const auto failure = read_number_word(&word)) {
      return stop(*failure, record_line);
    }
    values[index] = *word.value();
    if (!fits_number_word(index, values[index], word.negative())) {
      return stop(failure_kind::data_damaged, record_line);
    }
  }
  record_filling::reset(record_, values);
  std::string& name = record_filling::name(record_);
  name.clear();
  if (const auto failure = read_name(purpose_.names_ ? &name : nullptr)) {
    return stop(*failure, record_line);
  }
  result_.status = read_status::record;
  result_.record = purpose_.names_ ? &record_ : nullptr;
  result_.number = values[0];
  result_.written = {};
}

void store_reader::stop_at_end() {
  stopped_ = true;
  // Nothing more goes the fast way.
  marks_current_ = false;
  result_ = read_result{read_status::end};
}

void store_reader::stop(const store_failure& failure) {
  stopped_ = true;
  marks_current_ = false;
  std::string().swap(record_filling::name(record_));
  result_ = read_result{read_status::failed, nullptr, 0, {}, failure};
}

void store_reader::stop(failure_kind kind, std::uint64_t record_line) {
  stop(failure_of(kind, record_line));
}

[[gnu::always_inline]] inline bool store_reader::find_record() {
  if (stopped_) return false;
  // After a written record, position_ is usually on the next record's first byte already, which
  // saves the call.
  const bool at_word =
      position_ < filled_ && !is_white_space(buffer_[position_]);
  if (!at_word && !skip_white_space()) {
    if (source_failed_) {
      stop(store_failure{failure_kind::data_unreadable});
    } else {
      stop_at_end();
    }
    return false;
  }
  // Done only once position_ is on the record's first byte, so that the room gained goes to the
  // record and not to white space before it.
  if (marks_ && filled_ - position_ < kWindow) fill_window();
  return true;
}

const read_result& store_reader::read_material_fully() {
  if (!find_record()) return result_;
  // Most records are in the form a pass writes and lie whole in the buffer;
  // the fast path finds them. All others, and every damaged one, are read
  // byte by byte.
  if (marks_) {
    const std::size_t end = find_written();
    if (end != 0 && take_written(end)) [[likely]] {
      return result_;
    }
  }
  read_record_by_bytes();
  return result_;
}

template <line_break_style kLineBreak>
[[gnu::always_inline]] inline bool store_reader::largest_written_number(
    std::uint32_t* most) {
  // Locals, which no store of the loop's can change.
  const char* const bytes = buffer_;
  const std::size_t filled = filled_;
  const byte_marks::view marks = *marks_;
  std::size_t at = position_;
  // The largest number's key, its value taken once at the end.
  std::uint64_t largest = 0;
  std::uint64_t records = 0;
  written_record found;
  constexpr written_number kChecked = written_number::checked;
  std::size_t end = find_written_record<kChecked>(bytes, filled, marks, at,
                                                  kLineBreak, &found);
  while (end != 0) {
    largest = std::max(largest, written_number_order(found.number_digits));
    ++records;
    at = end;
    if (filled - at < kWindow) break;
    end = find_written_record<kChecked>(bytes, filled, marks, at, kLineBreak,
                                        &found);
  }
  if (records == 0) return false;
  *most = std::max(*most, written_number_of_order(largest));
  position_ = at;
  line_ += 3 * records;
  return true;
}

const read_result& store_reader::read_largest_number(std::uint32_t* largest) {
  std::uint32_t most = 0;
  while (find_record()) {
    if (marks_) {
      if (!marks_current_) {
        marks_->mark(buffer_, filled_);
        marks_current_ = true;
      }
      // The records in the written form that follow each other with a
      // window ahead, taken one after the other without the full look for
      // the next record's start between them; of each only the number is
      // used.
      const bool cr_lf = *written_break_ != line_break_style::line_feed;
      if (cr_lf ? largest_written_number<
                      line_break_style::carriage_return_line_feed>(&most)
                : largest_written_number<line_break_style::line_feed>(&most)) {
        continue;
      }
    }
    read_record_by_bytes();
    if (result_.status != read_status::record) break;
    most = std::max(most, result_.number);
  }
  *largest = most;
  return result_;
}

}  // namespace pol
