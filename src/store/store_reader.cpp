#include "store/store_reader.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <optional>

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#define POL_STOCK_BYTE_MARKS 1
#else
#define POL_STOCK_BYTE_MARKS 0
#endif

#include "platform/files.h"
#include "store/format.h"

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
  try {
    name->append(bytes, count);
    return true;
  } catch (const std::bad_alloc&) {
    std::string().swap(*name);
    return false;
  }
}

// The bytes of the buffer are marked 64 at a time.
constexpr std::size_t kBlock = 64;

// The room past the buffer's end: marking reads whole blocks, up to a
// block past the filled part, and clears the marks of what stands there.
constexpr std::size_t kSlack = kBlock;

// The value of a number field as a pass writes it: 1 to 10 digits, without
// a leading zero but in "0", of value at most kLargestValue. Stores it and
// gives true, or gives false.
inline bool take_written_number(const char* digits, std::size_t count,
                                std::uint32_t* value) {
  if (count - 1 > 9 || (count > 1 && digits[0] == '0')) return false;
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned digit = static_cast<unsigned char>(digits[i]) - '0';
    if (digit > 9) return false;
    sum = sum * 10 + digit;
  }
  if (sum > kLargestValue) return false;
  *value = static_cast<std::uint32_t>(sum);
  return true;
}

}  // namespace

// Which bytes of the buffer are of the kinds that shape a record as a pass
// writes it, one bit a byte: bit i of block k stands for byte 64 k + i.
// Made once for each fill of the buffer, with SSE2; the bits for bytes past
// the filled part are clear.
class byte_marks {
 public:
  struct block {
    std::uint64_t line_feeds;
    std::uint64_t spaces;
    std::uint64_t name_ends;    // '<'
    std::uint64_t other_white;  // tab, vertical tab, form feed, CR
  };

  explicit byte_marks(std::size_t capacity)
      : blocks_(new block[capacity / kBlock + 1]) {}

  // True when the processor has the instructions that mark().
  static bool available();

  // Marks the `filled` bytes at `bytes`, which are followed by kSlack bytes
  // that may be read.
  void mark(const char* bytes, std::size_t filled);

  // The place of the first byte marked in `field` from `from` on and below
  // `limit` (at most the filled part); `limit` when there is none.
  template <std::uint64_t block::*kField>
  std::size_t next(std::size_t from, std::size_t limit) const {
    if (from >= limit) return limit;
    std::size_t k = from / kBlock;
    std::uint64_t bits =
        blocks_[k].*kField & (~std::uint64_t{0} << (from % kBlock));
    const std::size_t last = (limit - 1) / kBlock;
    while (bits == 0) {
      if (++k > last) return limit;
      bits = blocks_[k].*kField;
    }
    return std::min(
        limit, k * kBlock + static_cast<std::size_t>(std::countr_zero(bits)));
  }

  // True when the bytes from `from` up to `to` are words parted by single
  // spaces, each followed by one space, none of them beginning with '<':
  // no white space but those spaces, no space first or after a space, and
  // no '<' first or after a space. True for no bytes.
  bool single_spaced_words(std::size_t from, std::size_t to) const {
    // The name's start counts as coming after a space.
    std::uint64_t after_space = std::uint64_t{1} << (from % kBlock);
    for (std::size_t k = from / kBlock; k * kBlock < to; ++k) {
      const block& b = blocks_[k];
      std::uint64_t mine = ~std::uint64_t{0};
      if (k * kBlock < from) mine <<= from % kBlock;
      if (to - k * kBlock < kBlock) {
        mine &= (std::uint64_t{1} << (to - k * kBlock)) - 1;
      }
      after_space |= b.spaces << 1;
      if (((b.other_white | (after_space & (b.spaces | b.name_ends))) & mine) !=
          0) {
        return false;
      }
      after_space = b.spaces >> (kBlock - 1);
    }
    return true;
  }

 private:
  std::unique_ptr<block[]> blocks_;
};

#if POL_STOCK_BYTE_MARKS
bool byte_marks::available() {
#if defined(__SSE2__)
  return true;
#else
  static const bool has_sse2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse2") != 0;
  }();
  return has_sse2;
#endif
}

[[gnu::target("sse2")]] void byte_marks::mark(const char* bytes,
                                              std::size_t filled) {
  const __m128i line_feed = _mm_set1_epi8('\n');
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i name_end = _mm_set1_epi8(kNameEnd);
  const __m128i below_white = _mm_set1_epi8('\t' - 1);
  const __m128i above_white = _mm_set1_epi8('\r' + 1);
  const std::size_t blocks = (filled + kBlock - 1) / kBlock;
  for (std::size_t k = 0; k < blocks; ++k) {
    block marks = {0, 0, 0, 0};
    for (unsigned part = 0; part < kBlock / 16; ++part) {
      const __m128i v = _mm_loadu_si128(
          reinterpret_cast<const __m128i*>(bytes + kBlock * k + 16 * part));
      const auto bits = [part](__m128i m) {
        return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(m))}
               << (16 * part);
      };
      // Bytes from 0x80 up compare as negative: no white space.
      marks.line_feeds |= bits(_mm_cmpeq_epi8(v, line_feed));
      marks.spaces |= bits(_mm_cmpeq_epi8(v, space));
      marks.name_ends |= bits(_mm_cmpeq_epi8(v, name_end));
      marks.other_white |= bits(_mm_and_si128(_mm_cmpgt_epi8(v, below_white),
                                              _mm_cmplt_epi8(v, above_white)));
    }
    marks.other_white &= ~marks.line_feeds;
    blocks_[k] = marks;
  }
  if (filled % kBlock != 0) {
    const std::uint64_t mine = (std::uint64_t{1} << (filled % kBlock)) - 1;
    block& last = blocks_[blocks - 1];
    last = {last.line_feeds & mine, last.spaces & mine, last.name_ends & mine,
            last.other_white & mine};
  }
}
#else
bool byte_marks::available() { return false; }
void byte_marks::mark(const char*, std::size_t) {}
#endif

store_reader::store_reader(byte_source* source, std::size_t buffer_size,
                           reading_mode mode)
    : store_reader(source, buffer_size, mode, true) {}

store_reader::store_reader(byte_source* source, std::size_t buffer_size,
                           reading_mode mode, bool marks)
    : source_(source),
      capacity_(std::max<std::size_t>(buffer_size, 1)),
      storage_(new char[capacity_ + kSlack]()),
      buffer_(storage_.get()),
      mode_(mode),
      written_break_(line_break_style_of(mode.line_break.empty()
                                             ? platform::text_line_break()
                                             : mode.line_break)),
      record_(0, std::string(), false, 0, 0) {
  if (marks && written_break_ && byte_marks::available()) {
    marks_ = std::make_unique<byte_marks>(capacity_);
  }
}

store_reader::~store_reader() = default;

bool store_reader::refill() {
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
    if (!refill()) return !source_failed_;
  }
}

bool store_reader::read_written_record(read_result* result) {
  if (!marks_current_) {
    marks_->mark(buffer_, filled_);
    marks_current_ = true;
  }
  const byte_marks& marks = *marks_;
  using block = byte_marks::block;
  const std::size_t break_size =
      *written_break_ == line_break_style::line_feed ? 1 : 2;
  const char* const bytes = buffer_;
  const std::size_t start = position_;
  // Where a line of the record ends, before its line break, given the
  // place of its line feed; `filled_` when the line is not ended so.
  const auto line_end = [&](std::size_t line_feed) {
    if (line_feed == filled_) return filled_;
    if (break_size == 2 && bytes[line_feed - 1] != '\r') return filled_;
    return line_feed + 1 - break_size;
  };

  // The number line: four numbers parted by single spaces.
  const std::size_t first_break =
      marks.next<&block::line_feeds>(start, filled_);
  const std::size_t numbers_end = line_end(first_break);
  if (numbers_end == filled_) return false;
  std::size_t spaces[3];
  std::size_t from = start;
  for (std::size_t& space : spaces) {
    space = marks.next<&block::spaces>(from, numbers_end);
    from = space + 1;
  }
  std::uint32_t values[4];
  const char flag = bytes[spaces[0] + 1];
  if (from > numbers_end ||
      marks.next<&block::spaces>(from, numbers_end) != numbers_end ||
      spaces[1] != spaces[0] + 2 || (flag != '0' && flag != '1') ||
      !take_written_number(bytes + start, spaces[0] - start, &values[0]) ||
      !take_written_number(bytes + spaces[1] + 1, spaces[2] - spaces[1] - 1,
                           &values[2]) ||
      !take_written_number(bytes + spaces[2] + 1, numbers_end - spaces[2] - 1,
                           &values[3])) {
    return false;
  }
  values[1] = static_cast<std::uint32_t>(flag - '0');

  // The name line: words each followed by one space.
  const std::size_t name = first_break + 1;
  const std::size_t second_break =
      marks.next<&block::line_feeds>(name, filled_);
  const std::size_t name_end = line_end(second_break);
  if (name_end == filled_ || name_end < name ||
      !marks.single_spaced_words(name, name_end) ||
      (name_end > name && bytes[name_end - 1] != ' ')) {
    return false;
  }

  // The terminator line.
  const std::string_view line_break = line_break_text(*written_break_);
  const std::size_t terminator = second_break + 1;
  const std::size_t record_end =
      terminator + kTerminator.size() + line_break.size();
  if (record_end > filled_ ||
      std::string_view(bytes + terminator, kTerminator.size()) != kTerminator ||
      std::string_view(bytes + terminator + kTerminator.size(),
                       line_break.size()) != line_break) {
    return false;
  }

  record_.reset(values[0], values[1] == 1, values[2], values[3]);
  std::string& held = record_.name_to_fill();
  held.clear();
  const std::string_view name_bytes(bytes + name, name_end - name);
  if (mode_.names && mode_.names_of_written_records &&
      !grow_name(&held, name_bytes.data(), name_bytes.size())) {
    return false;
  }
  written_form& form = result->written;
  form.text = std::string_view(bytes + start, record_end - start);
  form.number_digits = std::string_view(bytes + start, spaces[0] - start);
  form.price_digits =
      std::string_view(bytes + spaces[1] + 1, spaces[2] - spaces[1] - 1);
  form.volume_digits =
      std::string_view(bytes + spaces[2] + 1, numbers_end - spaces[2] - 1);
  form.name = name_bytes;
  line_ += 3;
  position_ = record_end;
  result->status = read_status::record;
  result->record = &record_;
  return true;
}

std::optional<failure_kind> store_reader::read_number_word(number_word* word) {
  for (;; ++position_) {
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
    if (buffer_[position_] == kNameEnd) {
      if (!skip_word()) return failure_kind::data_unreadable;
      return std::nullopt;
    }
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
        break;
      }
    }
    if (name != nullptr && !grow_name(name, " ", 1)) {
      return failure_kind::record_too_large;
    }
  }
}

read_result store_reader::read_record_by_bytes() {
  const std::uint64_t record_line = line_;
  std::uint32_t values[4] = {};
  for (std::uint32_t& value : values) {
    if (&value != values && !skip_white_space()) {
      return stop(source_failed_ ? failure_kind::data_unreadable
                                 : failure_kind::data_damaged,
                  record_line);
    }
    // The fuel flag takes a '-' too, as at the console.
    const bool flag = &value == &values[1];
    number_word word(flag ? number_word::signs::plus_or_minus
                          : number_word::signs::plus);
    if (const auto failure = read_number_word(&word)) {
      return stop(*failure, record_line);
    }
    value = *word.value();
    if (flag && !flag_of(value, word.negative())) {
      return stop(failure_kind::data_damaged, record_line);
    }
  }
  record_.reset(values[0], values[1] == 1, values[2], values[3]);
  std::string& name = record_.name_to_fill();
  name.clear();
  if (const auto failure = read_name(mode_.names ? &name : nullptr)) {
    return stop(*failure, record_line);
  }
  return read_result{read_status::record, &record_};
}

read_result store_reader::stop_at_end() {
  stopped_ = true;
  stop_status_ = read_status::end;
  return read_result{read_status::end};
}

read_result store_reader::stop(const store_failure& failure) {
  stopped_ = true;
  stop_status_ = read_status::failed;
  stop_failure_ = failure;
  std::string().swap(record_.name_to_fill());
  return read_result{read_status::failed, nullptr, {}, failure};
}

read_result store_reader::stop(failure_kind kind, std::uint64_t record_line) {
  return stop(failure_of(kind, record_line));
}

read_result store_reader::read_material() {
  // One result, given back in place on every path.
  read_result result{read_status::record};
  if (stopped_) {
    result = read_result{stop_status_, nullptr, {}, stop_failure_};
    return result;
  }
  const bool at_word =
      position_ < filled_ && !is_white_space(buffer_[position_]);
  if (!at_word && !skip_white_space()) {
    result = source_failed_ ? stop(store_failure{failure_kind::data_unreadable})
                            : stop_at_end();
    return result;
  }
  // Most records are in the form a pass writes and lie whole in the buffer;
  // they are checked in one sweep. All others, and every damaged one, are
  // read byte by byte.
  if (marks_) {
    if (filled_ - position_ < kWindow) fill_window();
    if (read_written_record(&result)) return result;
  }
  result = read_record_by_bytes();
  return result;
}

}  // namespace pol
