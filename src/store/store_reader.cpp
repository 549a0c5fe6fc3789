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

// The room in front of the buffer, and past its end. In front: the value of
// a number is taken from the eight bytes that end with its last digit. Past
// the end: marking reads whole blocks, up to a block past the filled part,
// and clears the marks of what stands there; a line is compared as a word
// of eight bytes.
constexpr std::size_t kFrontSlack = 8;
constexpr std::size_t kBackSlack = kBlock + 8;

// The eight bytes at `bytes`, the first in the lowest bits.
inline std::uint64_t load_word(const char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::big) {
    word = __builtin_bswap64(word);
  }
  return word;
}

// The first `count` bytes (up to 8) of a word, as load_word gives them.
constexpr std::uint64_t first_bytes(std::size_t count) {
  return count >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * count)) - 1;
}

// The word that load_word gives for the bytes of `first` then `second`
// (together at most eight).
constexpr std::uint64_t word_of(std::string_view first,
                                std::string_view second) {
  std::uint64_t word = 0;
  std::size_t at = 0;
  for (const std::string_view part : {first, second}) {
    for (const char c : part) {
      word |= std::uint64_t{static_cast<unsigned char>(c)} << (8 * at++);
    }
  }
  return word;
}

// The value of `count` (1 to 8) decimal digits that end at `end`; the eight
// bytes in front of `end` must be readable.
inline std::uint32_t value_of_digits(const char* end, std::size_t count) {
  // Digits are 0x30 to 0x39; the bytes in front of them count as zeros.
  std::uint64_t w =
      (load_word(end - 8) ^ 0x3030303030303030u) & ~first_bytes(8 - count);
  w = (w * 10 + (w >> 8)) & 0x00FF00FF00FF00FFu;
  w = (w * 100 + (w >> 16)) & 0x0000FFFF0000FFFFu;
  w = (w * 10000 + (w >> 32)) & 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(w);
}

// The value of a number field as a pass writes it, given that its `count`
// bytes, which end at `end`, are digits: 1 to 10 of them, without a leading
// zero but in "0", of value at most kLargestValue. Stores it and gives
// true, or gives false.
inline bool take_written_number(const char* end, std::size_t count,
                                std::uint32_t* value) {
  if (count - 1 > 9 ||
      (count > 1 && end[-static_cast<std::ptrdiff_t>(count)] == '0')) {
    return false;
  }
  if (count <= 8) {
    *value = value_of_digits(end, count);
    return true;
  }
  const std::uint64_t sum =
      std::uint64_t{value_of_digits(end - 8, count - 8)} * 100000000u +
      value_of_digits(end, 8);
  if (sum > kLargestValue) return false;
  *value = static_cast<std::uint32_t>(sum);
  return true;
}

// The lowest set bit's place in `bits`, which is not 0.
inline std::size_t lowest(std::uint64_t bits) {
  return static_cast<std::size_t>(std::countr_zero(bits));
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
    std::uint64_t digits;
  };

  explicit byte_marks(std::size_t capacity)
      : blocks_(new block[capacity / kBlock + 2]) {}

  // True when the processor has the instructions that mark() uses.
  static bool available();

  // Marks the `filled` bytes at `bytes`, which are followed by kBackSlack
  // bytes that may be read.
  void mark(const char* bytes, std::size_t filled);

  // The marks in `field` of the 64 bytes from `at` on, the first in bit 0;
  // bytes past the filled part are unmarked.
  template <std::uint64_t block::*kField>
  std::uint64_t window(std::size_t at) const {
    const block* const b = blocks_.get() + at / kBlock;
    const unsigned shift = at % kBlock;
    return (b[0].*kField >> shift) | ((b[1].*kField << 1) << (63 - shift));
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
  const __m128i below_digits = _mm_set1_epi8('0' - 1);
  const __m128i above_digits = _mm_set1_epi8('9' + 1);
  const std::size_t blocks = (filled + kBlock - 1) / kBlock;
  for (std::size_t k = 0; k < blocks; ++k) {
    block marks = {0, 0, 0, 0, 0};
    for (unsigned part = 0; part < kBlock / 16; ++part) {
      const __m128i v = _mm_loadu_si128(
          reinterpret_cast<const __m128i*>(bytes + kBlock * k + 16 * part));
      const auto bits = [part](__m128i m) {
        return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(m))}
               << (16 * part);
      };
      // Bytes from 0x80 up compare as negative: neither white space nor
      // digits.
      marks.line_feeds |= bits(_mm_cmpeq_epi8(v, line_feed));
      marks.spaces |= bits(_mm_cmpeq_epi8(v, space));
      marks.name_ends |= bits(_mm_cmpeq_epi8(v, name_end));
      marks.other_white |= bits(_mm_and_si128(_mm_cmpgt_epi8(v, below_white),
                                              _mm_cmplt_epi8(v, above_white)));
      marks.digits |= bits(_mm_and_si128(_mm_cmpgt_epi8(v, below_digits),
                                         _mm_cmplt_epi8(v, above_digits)));
    }
    marks.other_white &= ~marks.line_feeds;
    blocks_[k] = marks;
  }
  if (filled % kBlock != 0) {
    const std::uint64_t mine = (std::uint64_t{1} << (filled % kBlock)) - 1;
    block& last = blocks_[blocks - 1];
    last = {last.line_feeds & mine, last.spaces & mine, last.name_ends & mine,
            last.other_white & mine, last.digits & mine};
  }
  // The block past the last, for the windows that reach into it.
  blocks_[blocks] = {0, 0, 0, 0, 0};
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
      storage_(new char[kFrontSlack + capacity_ + kBackSlack]()),
      buffer_(storage_.get() + kFrontSlack),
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
  const bool cr_lf =
      *written_break_ == line_break_style::carriage_return_line_feed;
  const std::size_t break_size = cr_lf ? 2 : 1;
  const char* const bytes = buffer_;
  const std::size_t start = position_;

  // The number line, within the 64 bytes from the record's start: four
  // numbers of digits parted by single spaces, then the line break.
  std::uint64_t line_feeds = marks.window<&block::line_feeds>(start);
  std::uint64_t spaces = marks.window<&block::spaces>(start);
  if (line_feeds == 0) return false;
  const std::size_t first_break = lowest(line_feeds);
  if (cr_lf && bytes[start + first_break - 1] != '\r') return false;
  const std::size_t line = first_break + 1 - break_size;
  const std::uint64_t in_line = (std::uint64_t{1} << line) - 1;
  std::uint64_t number_spaces = spaces & in_line;
  if ((marks.window<&block::digits>(start) | number_spaces | ~in_line) !=
          ~std::uint64_t{0} ||
      number_spaces == 0) {
    return false;
  }
  const std::size_t first = lowest(number_spaces);
  number_spaces &= number_spaces - 1;
  if (number_spaces == 0) return false;
  const std::size_t second = lowest(number_spaces);
  number_spaces &= number_spaces - 1;
  if (number_spaces == 0) return false;
  const std::size_t third = lowest(number_spaces);
  std::uint32_t values[4];
  const char* const numbers = bytes + start;
  if ((number_spaces & (number_spaces - 1)) != 0 || second != first + 2 ||
      numbers[first + 1] > '1' ||
      !take_written_number(numbers + first, first, &values[0]) ||
      !take_written_number(numbers + third, third - second - 1, &values[2]) ||
      !take_written_number(numbers + line, line - third - 1, &values[3])) {
    return false;
  }
  values[1] = static_cast<std::uint32_t>(numbers[first + 1] - '0');

  // The name line: words each followed by one space, none beginning with
  // '<', and no other white space. It is looked at in the marks of 64
  // bytes at a time, the last of which is the first of the next 64: first
  // those of the number line, from the name's first byte on.
  const std::size_t name = start + first_break + 1;
  std::size_t name_end = 0;
  std::size_t at = start;
  std::size_t from = first_break + 1;
  // The byte in front counts as a space: a name begins with neither.
  std::uint64_t space_before = std::uint64_t{1} << from;
  for (;;) {
    const std::uint64_t feeds = line_feeds >> from << from;
    std::uint64_t mine = ((std::uint64_t{1} << 63) - 1) >> from << from;
    if (feeds != 0) {
      name_end = at + lowest(feeds) + 1 - break_size;
      mine &= (std::uint64_t{1} << (name_end - at)) - 1;
    }
    const std::uint64_t after_space = (spaces << 1) | space_before;
    if (((marks.window<&block::other_white>(at) |
          (after_space & (spaces | marks.window<&block::name_ends>(at)))) &
         mine) != 0) {
      return false;
    }
    if (feeds != 0) break;
    space_before = (spaces >> 62) & 1;
    at += 63;
    from = 0;
    if (at >= filled_) return false;
    line_feeds = marks.window<&block::line_feeds>(at);
    spaces = marks.window<&block::spaces>(at);
  }
  if (cr_lf && bytes[name_end] != '\r') return false;
  if (name_end > name && bytes[name_end - 1] != ' ') return false;

  // The terminator line.
  constexpr std::uint64_t kTerminatorLines[] = {
      word_of(kTerminator, line_break_text(line_break_style::line_feed)),
      word_of(kTerminator,
              line_break_text(line_break_style::carriage_return_line_feed))};
  const std::size_t terminator = name_end + break_size;
  const std::size_t terminator_line = kTerminator.size() + break_size;
  const std::size_t record_end = terminator + terminator_line;
  if (record_end > filled_ ||
      (load_word(bytes + terminator) & first_bytes(terminator_line)) !=
          kTerminatorLines[cr_lf ? 1 : 0]) {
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
  form.text = std::string_view(numbers, record_end - start);
  form.number_digits = std::string_view(numbers, first);
  form.price_digits =
      std::string_view(numbers + second + 1, third - second - 1);
  form.volume_digits = std::string_view(numbers + third + 1, line - third - 1);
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
