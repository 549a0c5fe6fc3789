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
  try {
    name->append(bytes, count);
    return true;
  } catch (const std::bad_alloc&) {
    std::string().swap(*name);
    return false;
  }
}

// The room past the buffer's end: marking reads 16 bytes at a time, up to
// 15 past the filled part, and clears the marks of what stands there; a
// number's digits and a line are looked at as words of eight bytes.
constexpr std::size_t kBackSlack = 16;

// The record check runs on x86 processors alone, whose words hold their
// first byte in their lowest bits.
inline std::uint64_t load_word(const char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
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

constexpr std::uint64_t kEachByte = 0x0101010101010101u;

// The value of the `count` (1 to 8) bytes at `digits` as decimal digits;
// the eight bytes from `digits` on must be readable. Gives false when they
// are not all digits.
[[gnu::always_inline]] inline bool value_of_digits(const char* digits,
                                                   std::size_t count,
                                                   std::uint64_t* value) {
  // Digits are 0x30 to 0x39: 0 to 9 once 0x30 is taken away, when any
  // other byte is 10 or more. Moved up to the word's last bytes, they have
  // zeros in front, and the bytes after them are gone.
  std::uint64_t w = (load_word(digits) ^ kEachByte * 0x30) << (64 - 8 * count);
  if ((((w + kEachByte * 0x76) | w) & kEachByte * 0x80) != 0) return false;
  w = (w * 10 + (w >> 8)) & 0x00FF00FF00FF00FFu;
  w = (w * 100 + (w >> 16)) & 0x0000FFFF0000FFFFu;
  *value = (w * 10000 + (w >> 32)) & 0xFFFFFFFFu;
  return true;
}

// The smallest value of a number of each count of digits that is written
// without leading zeros.
constexpr std::uint64_t kSmallestOfDigits[] = {
    0,      0,       10,       100,       1000,      10000,
    100000, 1000000, 10000000, 100000000, 1000000000};

// The value of a number field as a pass writes it: its `count` bytes from
// `digits` on are 1 to 10 digits, without a leading zero but in "0", of
// value at most kLargestValue. Stores it and gives true, or gives false.
[[gnu::always_inline]] inline bool take_written_number(const char* digits,
                                                       std::size_t count,
                                                       std::uint32_t* value) {
  if (count - 1 > 9) return false;
  std::uint64_t sum = 0;
  if (count <= 8) {
    if (!value_of_digits(digits, count, &sum)) return false;
  } else {
    std::uint64_t low = 0;
    if (!value_of_digits(digits, count - 8, &sum) ||
        !value_of_digits(digits + count - 8, 8, &low)) {
      return false;
    }
    sum = sum * 100000000u + low;
  }
  if (sum < kSmallestOfDigits[count] || sum > kLargestValue) return false;
  *value = static_cast<std::uint32_t>(sum);
  return true;
}

// True when the `count` (1 to 8) bytes at `digits` are all decimal digits;
// the eight bytes from `digits` on must be readable.
[[gnu::always_inline]] inline bool all_digits(const char* digits,
                                              std::size_t count) {
  const std::uint64_t w = (load_word(digits) ^ kEachByte * 0x30)
                          << (64 - 8 * count);
  return (((w + kEachByte * 0x76) | w) & kEachByte * 0x80) == 0;
}

// True when the `count` bytes from `digits` on are a number field as a pass
// writes it (the rule of take_written_number), judged without its value.
[[gnu::always_inline]] inline bool is_written_number(const char* digits,
                                                     std::size_t count) {
  if (count - 1 > 9) return false;
  if (count <= 8) {
    if (!all_digits(digits, count)) return false;
  } else if (!all_digits(digits, 8) || !all_digits(digits + count - 8, 8)) {
    return false;
  }
  if (count > 1 && digits[0] == '0') return false;
  if (count < kLargestValueText.size()) return true;
  // Ten digits, as many as the largest value's: no more than it, compared
  // as text; most differ from it in their first digit.
  if (digits[0] != kLargestValueText[0]) {
    return digits[0] < kLargestValueText[0];
  }
  return std::memcmp(digits, kLargestValueText.data(),
                     kLargestValueText.size()) <= 0;
}

static_assert(kLargestValueText.size() == 10,
              "the largest value has ten digits");

// The lowest set bit's place in `bits`, which is not 0.
inline std::size_t lowest(std::uint64_t bits) {
  return static_cast<std::size_t>(std::countr_zero(bits));
}

}  // namespace

// Which bytes of the buffer are of the kinds that shape a record as a pass
// writes it: for each kind a string of bits, one a byte, bit i of its byte
// k standing for the buffer's byte 8 k + i. Made once for each fill of the
// buffer, with SSE2; the bits for the bytes past the filled part are clear.
class byte_marks {
 public:
  enum kind : unsigned {
    spaces,
    name_ends,  // '<'
    breaks,     // the white space but spaces: tab, LF, VT, FF, CR
    kinds
  };

  // The bytes of a window that are all marked in it: at least 57 of 64.
  static constexpr std::size_t kWindowBytes = 57;

  explicit byte_marks(std::size_t capacity)
      : size_(capacity / 8 + 16), bits_(new unsigned char[kinds * size_]) {}

  // True when the processor has the instructions that mark() uses.
  static bool available();

  // Marks the `filled` bytes at `bytes`, which are followed by kBackSlack
  // bytes that may be read.
  void mark(const char* bytes, std::size_t filled);

  // The marks of `kind` for the kWindowBytes bytes from `at` on, the first
  // in bit 0, and those of some bytes after them; no byte past the filled
  // part is marked. `at` is below the filled part's size.
  std::uint64_t window(kind of, std::size_t at) const {
    std::uint64_t bits;
    std::memcpy(&bits, bits_.get() + of * size_ + at / 8, sizeof bits);
    return bits >> (at % 8);
  }

 private:
  std::size_t size_;  // of the bits of one kind, in bytes
  std::unique_ptr<unsigned char[]> bits_;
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
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i name_end = _mm_set1_epi8(kNameEnd);
  // Tab to CR are the five bytes from 9 on: moved to the bottom of the
  // signed bytes, they are those below -128 + 5.
  const __m128i to_bottom = _mm_set1_epi8(static_cast<char>(0x80 - '\t'));
  const __m128i above_breaks =
      _mm_set1_epi8(static_cast<char>(0x80 + ('\r' - '\t' + 1)));
  unsigned char* const out = bits_.get();
  unsigned char* const spaces_out = out + spaces * size_;
  unsigned char* const name_ends_out = out + name_ends * size_;
  unsigned char* const breaks_out = out + breaks * size_;
  const std::size_t groups = (filled + 15) / 16;
  // The marks of 16 bytes, the first in bit 0, are their two bytes.
  const auto put = [](unsigned char* at, int marks) {
    const auto two = static_cast<std::uint16_t>(marks);
    std::memcpy(at, &two, sizeof two);
  };
  for (std::size_t group = 0; group < groups; ++group) {
    const __m128i v =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * group));
    put(spaces_out + 2 * group, _mm_movemask_epi8(_mm_cmpeq_epi8(v, space)));
    put(name_ends_out + 2 * group,
        _mm_movemask_epi8(_mm_cmpeq_epi8(v, name_end)));
    put(breaks_out + 2 * group, _mm_movemask_epi8(_mm_cmpgt_epi8(
                                    above_breaks, _mm_add_epi8(v, to_bottom))));
  }
  // Clear the marks past the filled part, and the next eight bytes of
  // marks, which windows reach.
  for (unsigned of = 0; of < kinds; ++of) {
    unsigned char* const marks = out + of * size_;
    if (filled % 16 != 0) {
      const unsigned mine = (1u << (filled % 16)) - 1;
      marks[2 * (groups - 1)] &= static_cast<unsigned char>(mine);
      marks[2 * (groups - 1) + 1] &= static_cast<unsigned char>(mine >> 8);
    }
    std::memset(marks + 2 * groups, 0, 8);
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
      storage_(new char[capacity_ + kBackSlack]()),
      buffer_(storage_.get()),
      mode_(mode),
      written_break_(line_break_style_of(mode.line_break.empty()
                                             ? platform::text_line_break()
                                             : mode.line_break)),
      record_(0, record_name(), false, 0, 0) {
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

template <bool kNumberOnly>
[[gnu::always_inline]] inline bool store_reader::read_written_record() {
  if (!marks_current_) {
    marks_->mark(buffer_, filled_);
    marks_current_ = true;
  }
  const byte_marks& marks = *marks_;
  const bool cr_lf =
      *written_break_ == line_break_style::carriage_return_line_feed;
  const std::size_t break_size = cr_lf ? 2 : 1;
  const char* const bytes = buffer_;
  const std::size_t start = position_;
  // True when the line break stands at `at`, where a line's first white
  // space but spaces stands.
  const auto line_break_at = [&](std::size_t at) {
    return cr_lf ? bytes[at] == '\r' && bytes[at + 1] == '\n'
                 : bytes[at] == '\n';
  };

  // The number line, within the window from the record's start: four
  // numbers of digits parted by single spaces, then the line break.
  std::uint64_t breaks = marks.window(byte_marks::breaks, start);
  std::uint64_t spaces = marks.window(byte_marks::spaces, start);
  if (breaks == 0) return false;
  const std::size_t line = lowest(breaks);
  if (!line_break_at(start + line)) return false;
  std::uint64_t number_spaces = spaces & ((std::uint64_t{1} << line) - 1);
  if (number_spaces == 0) return false;
  const std::size_t first = lowest(number_spaces);
  number_spaces &= number_spaces - 1;
  if (number_spaces == 0) return false;
  const std::size_t second = lowest(number_spaces);
  number_spaces &= number_spaces - 1;
  if (number_spaces == 0) return false;
  const std::size_t third = lowest(number_spaces);
  std::uint32_t values[4] = {};
  const char* const numbers = bytes + start;
  const char flag = numbers[first + 1];
  const char* const price = numbers + second + 1;
  const std::size_t price_size = third - second - 1;
  const char* const volume = numbers + third + 1;
  const std::size_t volume_size = line - third - 1;
  if ((number_spaces & (number_spaces - 1)) != 0 || second != first + 2 ||
      (flag != '0' && flag != '1') ||
      !take_written_number(numbers, first, &values[0])) {
    return false;
  }
  values[1] = static_cast<std::uint32_t>(flag - '0');
  if (kNumberOnly ||
      (mode_.values == reading_mode::record_values::number_and_flag &&
       values[0] != mode_.all_values_of)) {
    if (!is_written_number(price, price_size) ||
        !is_written_number(volume, volume_size)) {
      return false;
    }
  } else if (!take_written_number(price, price_size, &values[2]) ||
             !take_written_number(volume, volume_size, &values[3])) {
    return false;
  }

  // The name line: words each followed by one space, none beginning with
  // '<', then the line break. It is looked at in windows of marks, the
  // last byte that each looks at before the first of the next: first the
  // number line's, from the name's first byte on.
  const std::size_t name = start + line + break_size;
  std::size_t name_end = 0;
  std::size_t at = start;
  std::size_t from = line + break_size;
  // The byte in front counts as a space: a name begins with neither.
  std::uint64_t space_before = std::uint64_t{1} << from;
  for (;;) {
    constexpr std::size_t kStep = byte_marks::kWindowBytes - 1;
    const std::uint64_t ahead = breaks >> from << from;
    // The bytes looked at, from `from` on: all bytes in front of a break
    // that the window shows are marked in it.
    const std::size_t end = ahead != 0 ? lowest(ahead) : kStep;
    const std::uint64_t mine = ((std::uint64_t{1} << end) - 1) >> from << from;
    const std::uint64_t after_space = (spaces << 1) | space_before;
    if ((after_space & (spaces | marks.window(byte_marks::name_ends, at)) &
         mine) != 0) {
      return false;
    }
    if (ahead != 0) {
      name_end = at + end;
      break;
    }
    space_before = (spaces >> (kStep - 1)) & 1;
    at += kStep;
    from = 0;
    if (at >= filled_) return false;
    breaks = marks.window(byte_marks::breaks, at);
    spaces = marks.window(byte_marks::spaces, at);
  }
  if (!line_break_at(name_end) ||
      (name_end > name && bytes[name_end - 1] != ' ')) {
    return false;
  }

  // The terminator line.
  constexpr std::uint64_t kTerminatorLines[] = {
      word_of(kTerminator, line_break_text(line_break_style::line_feed)),
      word_of(kTerminator,
              line_break_text(line_break_style::carriage_return_line_feed))};
  const std::size_t terminator = name_end + break_size;
  const std::size_t terminator_line = kTerminator.size() + break_size;
  const std::size_t record_end = terminator + terminator_line;
  if (record_end > filled_ || (load_word(bytes + terminator) &
                               ((std::uint64_t{1} << (8 * terminator_line)) -
                                1)) != kTerminatorLines[cr_lf ? 1 : 0]) {
    return false;
  }

  if constexpr (kNumberOnly) {
    written_number_ = values[0];
    line_ += 3;
    position_ = record_end;
    return true;
  }
  record_filling::reset(record_, values[0], values[1] == 1, values[2],
                        values[3]);
  std::string& held = record_filling::name(record_);
  held.clear();
  const std::string_view name_bytes(bytes + name, name_end - name);
  const bool name_wanted =
      mode_.names_of_written_records || values[0] == mode_.all_values_of;
  if (mode_.names && name_wanted &&
      !grow_name(&held, name_bytes.data(), name_bytes.size())) {
    return false;
  }
  written_form& form = result_.written;
  form.text = std::string_view(numbers, record_end - start);
  form.number_digits = std::string_view(numbers, first);
  form.price_digits = std::string_view(price, price_size);
  form.volume_digits = std::string_view(volume, volume_size);
  form.name = name_bytes;
  line_ += 3;
  position_ = record_end;
  result_.status = read_status::record;
  result_.record = &record_;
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

void store_reader::read_record_by_bytes() {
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
  record_filling::reset(record_, values[0], values[1] == 1, values[2],
                        values[3]);
  std::string& name = record_filling::name(record_);
  name.clear();
  if (const auto failure = read_name(mode_.names ? &name : nullptr)) {
    return stop(*failure, record_line);
  }
  result_.status = read_status::record;
  result_.record = &record_;
  result_.written = {};
}

void store_reader::stop_at_end() {
  stopped_ = true;
  result_ = read_result{read_status::end};
}

void store_reader::stop(const store_failure& failure) {
  stopped_ = true;
  std::string().swap(record_filling::name(record_));
  result_ = read_result{read_status::failed, nullptr, {}, failure};
}

void store_reader::stop(failure_kind kind, std::uint64_t record_line) {
  stop(failure_of(kind, record_line));
}

[[gnu::always_inline]] inline bool store_reader::find_record() {
  if (stopped_) return false;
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
  if (marks_ && filled_ - position_ < kWindow) fill_window();
  return true;
}

const read_result& store_reader::read_material() {
  if (!find_record()) return result_;
  // Most records are in the form a pass writes and lie whole in the buffer;
  // they are checked from the buffer's marks. All others, and every damaged
  // one, are read byte by byte.
  if (marks_ && read_written_record<false>()) return result_;
  read_record_by_bytes();
  return result_;
}

const read_result& store_reader::read_largest_number(std::uint32_t* largest) {
  std::uint32_t most = 0;
  while (find_record()) {
    if (marks_ && read_written_record<true>()) {
      most = std::max(most, written_number_);
      continue;
    }
    read_record_by_bytes();
    if (result_.status != read_status::record) break;
    most = std::max(most, record_.get_number());
  }
  *largest = most;
  return result_;
}

}  // namespace pol
