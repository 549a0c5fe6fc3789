#include "store/store_reader.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#define POL_STOCK_VECTOR_CHECK 1
#else
#define POL_STOCK_VECTOR_CHECK 0
#endif

#include "platform/files.h"
#include "store/byte_words.h"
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

// The room on each side of the buffer: the whole-record checks load words
// that reach up to 128 bytes past the buffer's filled part and up to 7
// bytes in front of it, and mask off whatever stands there.
constexpr std::size_t kSlack = 136;

// A number field of a line as a pass writes it: 1 to 10 digits, without a
// leading zero but in "0", of value at most kLargestValue. The eight bytes
// in front of the field must be readable. Stores the value and gives true,
// or gives false.
[[gnu::always_inline]] inline bool take_written_number(const char* digits,
                                                       unsigned count,
                                                       std::uint32_t* value) {
  if (count - 1 > 9 || (count > 1 && digits[0] == '0')) return false;
  if (count <= 8) return byte_words::value_of_digits(digits, count, value);
  const unsigned high = count - 8;
  std::uint32_t first = 0;
  std::uint32_t rest = 0;
  if (!byte_words::value_of_digits(digits, high, &first) ||
      !byte_words::value_of_digits(digits + high, 8, &rest)) {
    return false;
  }
  const std::uint64_t sum = std::uint64_t{first} * 100000000u + rest;
  if (sum > kLargestValue) return false;
  *value = static_cast<std::uint32_t>(sum);
  return true;
}

// High bits of a byte_words test gathered into the low eight bits, the
// first byte's in bit 0.
inline unsigned gather(byte_words::word marks) {
  return static_cast<unsigned>(((marks >> 7) * 0x0102040810204080u) >> 56);
}

// The place of the lowest set bit of `bits`, which is not 0, and that bit
// taken away.
inline unsigned take_lowest(std::uint64_t* bits) {
  const unsigned at = static_cast<unsigned>(std::countr_zero(*bits));
  *bits &= *bits - 1;
  return at;
}

}  // namespace

store_reader::written_breaks store_reader::breaks_of(
    std::string_view line_break) {
  if (line_break == "\n") return written_breaks::line_feed;
  if (line_break == "\r\n") return written_breaks::carriage_return_line_feed;
  return written_breaks::none;
}

template <bool kCarriageReturn>
bool store_reader::check_written_record(const char* const start,
                                        const char* const end,
                                        written_form* form,
                                        std::uint32_t (&values)[4],
                                        std::string_view* name_bytes) {
  using byte_words::word;
  constexpr unsigned kBreak = kCarriageReturn ? 2 : 1;

  // The number line, at most 36 bytes with its line break: digits and three
  // spaces, then the line break.
  std::uint64_t space_places = 0;
  std::uint64_t carriage_returns = 0;
  unsigned line_feed = 0;
  for (unsigned k = 0;; ++k) {
    if (k == 5) return false;
    const word w = byte_words::load(start + 8 * k);
    const word line_feeds = byte_words::equal_to(w, '\n');
    word mine = byte_words::kHighBits;
    if (line_feeds != 0) {
      line_feed = 8 * k + byte_words::first_marked(line_feeds);
      mine = byte_words::first_bytes(line_feed - 8 * k) & byte_words::kHighBits;
    }
    const word spaces = byte_words::equal_to(w, ' ') & mine;
    word others = mine & ~spaces & ~byte_words::within(w, '0', '9');
    if (kCarriageReturn) {
      const word crs = byte_words::equal_to(w, '\r') & mine;
      others &= ~crs;
      carriage_returns |= std::uint64_t{gather(crs)} << (8 * k);
    }
    if (others != 0) return false;
    space_places |= std::uint64_t{gather(spaces)} << (8 * k);
    if (line_feeds != 0) break;
  }
  // At least "0 0 0 0" and its line break.
  if (start + line_feed >= end || line_feed < 6 + kBreak) return false;
  if (kCarriageReturn && carriage_returns != std::uint64_t{1}
                                                 << (line_feed - 1)) {
    return false;
  }
  const unsigned line = line_feed + 1 - kBreak;
  if (space_places == 0) return false;
  const unsigned first = take_lowest(&space_places);
  if (space_places == 0) return false;
  const unsigned second = take_lowest(&space_places);
  if (space_places == 0) return false;
  const unsigned third = take_lowest(&space_places);
  const char flag = start[first + 1];
  if (space_places != 0 || second != first + 2 ||
      (flag != '0' && flag != '1') ||
      !take_written_number(start, first, &values[0]) ||
      !take_written_number(start + second + 1, third - second - 1,
                           &values[2]) ||
      !take_written_number(start + third + 1, line - third - 1, &values[3])) {
    return false;
  }
  values[1] = static_cast<std::uint32_t>(flag - '0');

  // The name line: words that do not begin with '<', each followed by one
  // space, and no other white space.
  const char* const name = start + line_feed + 1;
  // A space stands in front of the name: it may not begin with either.
  word space_before = 0x80;
  // With CR LF line breaks: the last word ended with a CR, which must be
  // followed by the line feed.
  bool carriage_return_before = false;
  const char* name_end = nullptr;
  for (const char* at = name;; at += 8) {
    if (at >= end) return false;
    const word w = byte_words::load(at);
    const word line_feeds = byte_words::equal_to(w, '\n');
    word mine = byte_words::kHighBits;
    unsigned lf = 8;
    if (line_feeds != 0) {
      lf = byte_words::first_marked(line_feeds);
      mine = byte_words::first_bytes(lf) & byte_words::kHighBits;
    }
    word white = byte_words::within(w, '\t', '\r') & mine;
    if (kCarriageReturn) {
      // The one CR is the one right in front of the line feed.
      if (carriage_return_before && lf != 0) return false;
      const word crs = byte_words::equal_to(w, '\r') & mine;
      const word allowed = lf == 0 ? 0 : word{0x80} << (8 * (lf - 1));
      if ((crs & ~allowed) != 0) return false;
      if (line_feeds != 0 && lf > 0 && crs != allowed) return false;
      if (line_feeds != 0 && lf == 0 && !carriage_return_before) return false;
      carriage_return_before = lf == 8 && crs != 0;
      white &= ~crs;
    }
    const word spaces = byte_words::equal_to(w, ' ') & mine;
    const word after_space = (spaces << 8) | space_before;
    if (white != 0 ||
        (after_space & (spaces | byte_words::equal_to(w, kNameEnd)) & mine) !=
            0) {
      return false;
    }
    if (line_feeds != 0) {
      name_end = at + lf + 1 - kBreak;
      break;
    }
    space_before = spaces >> 56;
  }
  const std::size_t name_size = static_cast<std::size_t>(name_end - name);
  if (name_size > 0 && name_end[-1] != ' ') return false;

  // The terminator line, all of it among the bytes read, and so too the
  // name line's line break in front of it (with CR LF, its CR may be the
  // last byte read, and the LF after it none of the data).
  const char* const terminator = name_end + kBreak;
  constexpr unsigned kTerminatorLine = 5 + kBreak;
  const char* const record_end = terminator + kTerminatorLine;
  if (record_end > end) return false;
  constexpr std::string_view kLine = kCarriageReturn
                                         ? std::string_view("<br/>\r\n")
                                         : std::string_view("<br/>\n");
  static_assert(kLine.substr(0, 5) == kTerminator);
  if (((byte_words::load(terminator) ^ byte_words::load_constant(kLine)) &
       byte_words::first_bytes(kTerminatorLine)) != 0) {
    return false;
  }
  form->text =
      std::string_view(start, static_cast<std::size_t>(record_end - start));
  form->number_digits = std::string_view(start, first);
  form->price_digits = std::string_view(start + second + 1, third - second - 1);
  form->volume_digits = std::string_view(start + third + 1, line - third - 1);
  *name_bytes = std::string_view(name, name_size);
  return true;
}

store_reader::store_reader(byte_source* source, std::size_t buffer_size,
                           reading_mode mode)
    : source_(source),
      storage_(new char[std::max<std::size_t>(buffer_size, 1) + 2 * kSlack]()),
      buffer_(storage_.get() + kSlack),
      capacity_(std::max<std::size_t>(buffer_size, 1)),
      mode_(mode),
      written_breaks_(breaks_of(mode.line_break.empty()
                                    ? platform::text_line_break()
                                    : mode.line_break)),
      record_(0, std::string(), false, 0, 0) {}

bool store_reader::refill() {
  position_ = 0;
  filled_ = 0;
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

#if POL_STOCK_VECTOR_CHECK
// The bytes of `kBlocks` blocks of 16 at `bytes` sorted, one bit a byte
// (bit i for byte i) in each mask.
template <typename Mask>
struct block_marks {
  Mask line_feeds = 0;
  Mask spaces = 0;
  Mask name_ends = 0;    // '<'
  Mask other_white = 0;  // tab, vertical tab, form feed, CR
};

template <typename Mask, unsigned kBlocks>
[[gnu::always_inline]] inline block_marks<Mask> sort_blocks(const char* bytes) {
  block_marks<Mask> marks;
  const __m128i line_feed = _mm_set1_epi8('\n');
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i name_end = _mm_set1_epi8(kNameEnd);
  const __m128i below_white = _mm_set1_epi8('\t' - 1);
  const __m128i above_white = _mm_set1_epi8('\r' + 1);
  for (unsigned k = 0; k < kBlocks; ++k) {
    const __m128i v =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * k));
    const auto bits = [&](__m128i m) {
      return Mask{static_cast<std::uint16_t>(_mm_movemask_epi8(m))} << (16 * k);
    };
    // Bytes from 0x80 up compare as negative: no white space.
    marks.line_feeds |= bits(_mm_cmpeq_epi8(v, line_feed));
    marks.spaces |= bits(_mm_cmpeq_epi8(v, space));
    marks.name_ends |= bits(_mm_cmpeq_epi8(v, name_end));
    marks.other_white |= bits(_mm_and_si128(_mm_cmpgt_epi8(v, below_white),
                                            _mm_cmplt_epi8(v, above_white)));
  }
  marks.other_white &= ~marks.line_feeds;
  return marks;
}

// The place of the lowest set bit of `bits`, which is not 0, and that bit
// taken away.
template <typename Mask>
inline unsigned take_lowest_bit(Mask* bits) {
  unsigned at = 0;
  if constexpr (sizeof(Mask) > sizeof(std::uint64_t)) {
    const auto low = static_cast<std::uint64_t>(*bits);
    at = low != 0 ? static_cast<unsigned>(std::countr_zero(low))
                  : 64 + static_cast<unsigned>(std::countr_zero(
                             static_cast<std::uint64_t>(*bits >> 64)));
  } else {
    at = static_cast<unsigned>(std::countr_zero(*bits));
  }
  *bits &= *bits - 1;
  return at;
}

// The bits from `from` up to but not including `to` (both below the
// mask's width).
template <typename Mask>
inline Mask bits_between(unsigned from, unsigned to) {
  return ((Mask{1} << to) - 1) & ~((Mask{1} << from) - 1);
}

// How a record fares in the vector check.
enum class block_check { written, not_written, longer };

// The vector check of the record at `start` (at most `end`) in the blocks
// that kBlocks * 16 bytes make.
template <typename Mask, unsigned kBlocks>
[[gnu::always_inline]] inline block_check check_written_blocks(
    const char* const start, const char* const end,
    const block_marks<Mask>& marks, written_form* form,
    std::uint32_t (&values)[4], std::string_view* name_bytes) {
  Mask line_feeds = marks.line_feeds;
  // Three line feeds in the blocks, within the bytes read; the last must
  // be short of the blocks' last byte, for the masks' sake.
  if (line_feeds == 0) return block_check::longer;
  const unsigned first_break = take_lowest_bit(&line_feeds);
  if (line_feeds == 0) return block_check::longer;
  const unsigned second_break = take_lowest_bit(&line_feeds);
  if (line_feeds == 0) return block_check::longer;
  const unsigned third_break = take_lowest_bit(&line_feeds);
  if (third_break + 1 >= 16 * kBlocks) return block_check::longer;
  if (start + third_break >= end || first_break < 7) {
    return block_check::not_written;
  }

  // The number line: three spaces, and digits between them (which
  // take_written_number checks).
  Mask spaces = marks.spaces & bits_between<Mask>(0, first_break);
  if (spaces == 0) return block_check::not_written;
  const unsigned first = take_lowest_bit(&spaces);
  if (spaces == 0) return block_check::not_written;
  const unsigned second = take_lowest_bit(&spaces);
  if (spaces == 0) return block_check::not_written;
  const unsigned third = take_lowest_bit(&spaces);
  const char flag = start[first + 1];
  if (spaces != 0 || second != first + 2 || (flag != '0' && flag != '1') ||
      !take_written_number(start, first, &values[0]) ||
      !take_written_number(start + second + 1, third - second - 1,
                           &values[2]) ||
      !take_written_number(start + third + 1, first_break - third - 1,
                           &values[3])) {
    return block_check::not_written;
  }
  values[1] = static_cast<std::uint32_t>(flag - '0');

  // The name line: no white space but single spaces, each after a word and
  // before a word that does not begin with '<' or the line's end; the line
  // break in front of the name counts as a space for this.
  const unsigned name = first_break + 1;
  const Mask name_bits = bits_between<Mask>(name, second_break);
  const Mask after_space =
      ((marks.spaces << 1) | (Mask{1} << name)) & name_bits;
  if ((marks.other_white & name_bits) != 0 ||
      (after_space & (marks.spaces | marks.name_ends)) != 0 ||
      (second_break > name && start[second_break - 1] != ' ')) {
    return block_check::not_written;
  }

  // The terminator line.
  if (third_break != second_break + 6 ||
      ((byte_words::load(start + second_break + 1) ^
        byte_words::load_constant(kTerminator)) &
       byte_words::first_bytes(5)) != 0) {
    return block_check::not_written;
  }
  form->text = std::string_view(start, third_break + 1);
  form->number_digits = std::string_view(start, first);
  form->price_digits = std::string_view(start + second + 1, third - second - 1);
  form->volume_digits =
      std::string_view(start + third + 1, first_break - third - 1);
  *name_bytes = std::string_view(start + name, second_break - name);
  return block_check::written;
}

bool store_reader::check_written_block(const char* const start,
                                       const char* const end,
                                       written_form* form,
                                       std::uint32_t (&values)[4],
                                       std::string_view* name_bytes) {
  const block_marks<std::uint64_t> low = sort_blocks<std::uint64_t, 4>(start);
  const block_check in_64 = check_written_blocks<std::uint64_t, 4>(
      start, end, low, form, values, name_bytes);
  if (in_64 != block_check::longer) return in_64 == block_check::written;
#if defined(__SIZEOF_INT128__)
  // The next 64 bytes too.
  __extension__ using wide_mask = unsigned __int128;
  const block_marks<std::uint64_t> high =
      sort_blocks<std::uint64_t, 4>(start + 64);
  const auto both = [](std::uint64_t first, std::uint64_t second) {
    return wide_mask{first} | wide_mask{second} << 64;
  };
  const block_marks<wide_mask> marks = {
      both(low.line_feeds, high.line_feeds), both(low.spaces, high.spaces),
      both(low.name_ends, high.name_ends),
      both(low.other_white, high.other_white)};
  const block_check in_128 = check_written_blocks<wide_mask, 8>(
      start, end, marks, form, values, name_bytes);
  if (in_128 != block_check::longer) return in_128 == block_check::written;
#endif
  return check_written_record<false>(start, end, form, values, name_bytes);
}
#endif

bool store_reader::read_written_record(read_result* result) {
  const char* const start = buffer_ + position_;
  const char* const end = buffer_ + filled_;
  std::uint32_t values[4];
  std::string_view name;
  written_form& form = result->written;
  bool written = false;
  if (written_breaks_ == written_breaks::carriage_return_line_feed) {
    written = check_written_record<true>(start, end, &form, values, &name);
  } else if (written_breaks_ == written_breaks::line_feed) {
#if POL_STOCK_VECTOR_CHECK
    // Most records fit in one block of 64 bytes; the longer ones are
    // checked a word at a time.
    written =
        mode_.vector_check
            ? check_written_block(start, end, &form, values, &name)
            : check_written_record<false>(start, end, &form, values, &name);
#else
    written = check_written_record<false>(start, end, &form, values, &name);
#endif
  }
  if (!written) {
    form = {};
    return false;
  }
  record_.reset(values[0], values[1] == 1, values[2], values[3]);
  std::string& held = record_.name_to_fill();
  held.clear();
  form.name = name;
  if (mode_.names && mode_.names_of_written_records &&
      !grow_name(&held, name.data(), name.size())) {
    form = {};
    return false;
  }
  line_ += 3;
  position_ += form.text.size();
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
  if (mode_.whole_record_check) {
    if (filled_ - position_ < kWindow) fill_window();
    if (read_written_record(&result)) return result;
  }
  result = read_record_by_bytes();
  return result;
}

}  // namespace pol
