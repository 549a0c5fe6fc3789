// The reader's fast path: finding a record in the written form (the form a
// pass writes, see append_record_text: the numbers without '+' or leading
// zeros, parted by single spaces, the name's words each followed by one
// space, "<br/>", each line ended by one line break) in a buffer of bytes,
// from marks that sort each byte of the buffer once. It reads and changes
// nothing but what it is given and the record it gives; the reader takes a
// record found here, and reads every other byte by byte.
//
// The marks (byte_marks) are four strings of bits, one bit a byte of the
// buffer: the spaces, the line feeds, the digits, so that a number line is
// known to hold only digits and spaces at once, and the `others`: the '<'
// bytes and the control bytes (0x00 to 0x1F and 0x7F, among which all
// white space but the space), the bytes for which a name must be looked at
// byte by byte. A name without any, as nearly all are, is known to be in the
// written form, and to hold no control character, without another look at
// its bytes. A record is looked at through windows of 64 bits of marks,
// each loaded from the byte of marks that holds its first byte's bit and
// shifted down to it:
//
//     window(at) = (the 8 bytes of marks from at / 8 on) >> (at % 8)
//
// so that its bit i stands for the buffer's byte at + i. The top at % 8 bits
// are shifted in as zeros: at least kWindowBytes = 64 - 7 = 57 bits of every
// window are true marks, a bit that is set is always a true mark, and so
// are all bits below it.
//
// A worked example: the record "12 1 45 1000\nDiesel fuel \n<br/>\n" (32
// bytes, LF line breaks) at the buffer's byte 70. Its windows are loaded
// from the marks' byte 8 (the buffer's bytes 64 to 127) and shifted down by
// 70 % 8 = 6, so bit 0 is the record's first byte, and bits 0 to 57 are
// true marks:
//
//     bit     0         1         2         3
//             01234567890123456789012345678901
//     bytes   12 1 45 1000.Diesel fuel .<br/>.    ('.' for LF)
//     spaces  ..x.x..x...........x....x.......
//     feeds   ............x............x.....x
//     others  ............x............xx....x
//
// - The number line ends at the lowest line feed, bit 12 (with CR LF line
//   breaks, the CR in front of it is checked as a byte). It is 7 to 34
//   bytes long, and its bits 0 to 11 are all digits or spaces. The spaces
//   below it are bits 2, 4 and 7: exactly three, so the number is bits 0-1
//   ("12"), the flag bit 3 (one byte, '0' or '1'), the price bits 5-6 and
//   the volume bits 8-11, each checked as digits without a leading zero
//   and at most kLargestValue (the number's value is taken only where it
//   is asked for, see written_number).
// - The name begins behind the line feed, at bit 13 (`from`). The next line
//   feed, the lowest of `feeds & (feeds - 1)`, bit 25, ends its line; the
//   name is bits 13 to 24 (`mine`, those bits set). No space may stand
//   right behind a space, or at the name's start, which counts as behind
//   one: with `after_space` = (spaces << 1) with bit 13 set,
//   `after_space & spaces & mine` is 0. The name's last byte, bit 24, is a
//   space (an empty name's is the line feed in front of it). No `others`
//   mark stands in bits 13 to 24: the name holds no '<' and no control
//   character (name_has_control is false). Where some stand, those bytes
//   are looked at one by one: a '<' behind a space, or white space, means
//   that the record is not in the written form; another control byte is
//   told in name_has_control.
// - The terminator line, "<br/>" and the line break, is bits 26 to 31: it
//   is loaded as a word of eight bytes, its six kept, and compared with
//   that of "<br/>\n" at once. The record ends at bit 32, the buffer's byte
//   102, which must not be past the filled part.
//
// A name line that the window of its record's start does not hold whole is
// looked at, out of the records' loop, in windows from the name's first
// byte on that each move on by kWindowBytes - 1 = 56 bytes, the last bit of
// space marks of one window standing in front of the next one's first.
//
// The marks are made with SSE2, where the processor has it (on every x86-64
// processor; on 32-bit x86 it is asked at run time); elsewhere
// byte_marks::available() is false and the reader reads every record byte by
// byte.
#ifndef POL_STOCK_STORE_INTERNAL_WRITTEN_RECORD_H_
#define POL_STOCK_STORE_INTERNAL_WRITTEN_RECORD_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "store/format.h"

namespace pol {

// The bytes that must be readable past the filled part of a buffer that is
// marked and looked at here: marking reads 16 bytes at a time, up to 15 past
// the filled part, a number's digits and the terminator line are read as
// words of eight bytes, and the list copies a record's name in moves of 32
// bytes.
inline constexpr std::size_t kWrittenRecordSlack = 32;

// Which bytes of a buffer are of the kinds that shape a record in the
// written form: for each kind a string of bits, one a byte, bit i of its
// byte k standing for the buffer's byte 8 k + i. The bits of the bytes past
// the filled part are clear.
class byte_marks {
 public:
  enum kind : unsigned {
    spaces,
    line_feeds,
    digits,  // '0' to '9'
    others,  // '<' and the control bytes, 0x00 to 0x1F and 0x7F
    kinds
  };

  // The bytes of a window that are all marked in it: at least 57 of 64.
  static constexpr std::size_t kWindowBytes = 57;

  // Room for the marks of a buffer of `capacity` bytes.
  explicit byte_marks(std::size_t capacity)
      : size_(capacity / 8 + 16), bits_(new unsigned char[kinds * size_]) {}

  // True when the processor has the instructions that mark() uses. Where it
  // is false, mark() marks nothing.
  static bool available();

  // Marks the `filled` bytes at `bytes` (at most the capacity), which are
  // followed by kWrittenRecordSlack bytes that may be read. Replaces the
  // marks of any earlier bytes.
  void mark(const char* bytes, std::size_t filled);

  // The marks as a loop holds them: values of its own, which no store that
  // the loop makes can change, so that they stay in registers. A byte_marks
  // stands for its view.
  class view {
   public:
    view(const byte_marks& marks)  // NOLINT(runtime/explicit)
        : bits_(marks.bits_.get()), size_(marks.size_) {}

    // The marks of `kind` for the kWindowBytes bytes from `at` on, the first
    // in bit 0, and those of some bytes after them; no byte past the filled
    // part is marked. `at` is below the filled part's size.
    std::uint64_t window(kind of, std::size_t at) const {
      std::uint64_t bits;
      std::memcpy(&bits, bits_ + of * size_ + at / 8, sizeof bits);
      return bits >> (at % 8);
    }

   private:
    const unsigned char* bits_;
    std::size_t size_;
  };

  // As view::window.
  std::uint64_t window(kind of, std::size_t at) const {
    return view(*this).window(of, at);
  }

 private:
  std::size_t size_;  // of the bits of one kind, in bytes
  std::unique_ptr<unsigned char[]> bits_;
};

// A record in the written form, found in a buffer: its values and the views
// of its bytes there.
struct written_record {
  std::uint32_t number = 0;
  bool is_fuel = false;
  // The name holds a control character: a byte 0x00 to 0x1F but tab (which
  // no name in the written form holds), or 0x7F.
  bool name_has_control = false;
  std::string_view text;  // the whole record, its last line break included
  std::string_view number_digits;
  std::string_view price_digits;
  std::string_view volume_digits;
  std::string_view name;  // its words, each followed by one space
};

namespace written_record_internal {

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

inline constexpr std::uint64_t kEachByte = 0x0101010101010101u;

// The `count` (1 to 8) bytes at `digits` less '0' each, moved up to the
// word's last bytes, with zeros in front and the bytes after them gone; the
// eight bytes from `digits` on must be readable.
[[gnu::always_inline]] inline std::uint64_t digits_word(const char* digits,
                                                        std::size_t count) {
  return (load_word(digits) ^ kEachByte * 0x30) << (64 - 8 * count);
}

// The value of a word of digits_word that holds digits alone.
[[gnu::always_inline]] inline std::uint64_t value_of(std::uint64_t w) {
  w = (w * 10 + (w >> 8)) & 0x00FF00FF00FF00FFu;
  w = (w * 100 + (w >> 16)) & 0x0000FFFF0000FFFFu;
  return (w * 10000 + (w >> 32)) & 0xFFFFFFFFu;
}

// The smallest value of a number of each count of digits that is written
// without leading zeros.
inline constexpr std::uint64_t kSmallestOfDigits[] = {
    0,      0,       10,       100,       1000,      10000,
    100000, 1000000, 10000000, 100000000, 1000000000};

// The value of a number field in the written form: its `count` bytes from
// `digits` on, which are digits, are 1 to 10 of them, without a leading
// zero but in "0", of value at most kLargestValue. Stores it and gives
// true, or gives false.
[[gnu::always_inline]] inline bool take_written_number(const char* digits,
                                                       std::size_t count,
                                                       std::uint32_t* value) {
  if (count - 1 > 9) return false;
  std::uint64_t sum = 0;
  if (count <= 8) {
    sum = value_of(digits_word(digits, count));
  } else {
    sum = value_of(digits_word(digits, count - 8)) * 100000000u +
          value_of(digits_word(digits + count - 8, 8));
  }
  if (sum < kSmallestOfDigits[count] || sum > kLargestValue) return false;
  *value = static_cast<std::uint32_t>(sum);
  return true;
}

static_assert(kLargestValueText.size() == 10,
              "the largest value has ten digits");

// True when the `count` bytes from `digits` on, which are digits, are a
// number field in the written form (the rule of take_written_number),
// judged without its value.
[[gnu::always_inline]] inline bool is_written_number(const char* digits,
                                                     std::size_t count) {
  if (count - 1 > 9) return false;
  // A zero in front only in "0"; few numbers begin with one.
  if (digits[0] == '0') return count == 1;
  if (count < kLargestValueText.size()) return true;
  // Ten digits, as many as the largest value's: no more than it, compared
  // as text; most differ from it in their first digit.
  if (digits[0] != kLargestValueText[0]) {
    return digits[0] < kLargestValueText[0];
  }
  return std::memcmp(digits, kLargestValueText.data(),
                     kLargestValueText.size()) <= 0;
}

// The lowest set bit's place in `bits`, which is not 0 (so that no look
// for a 0 is made, as std::countr_zero makes one).
inline std::size_t lowest(std::uint64_t bits) {
  return static_cast<unsigned>(__builtin_ctzll(bits));
}

// The bits below `count` (0 to 63).
inline std::uint64_t bits_below(std::size_t count) {
  return (std::uint64_t{1} << count) - 1;
}

// Judges the bytes of a name's line that the `others` marks show, at the
// set bits of `hits` in the window at `at`: false where a '<' stands right
// behind a space (a bit of `after_space`: the word would end the name) or
// a white space byte cuts the line, but for a CR right in front of the
// line's LF with CR LF line breaks; true otherwise. The other control bytes
// belong to the name, and are told in `*controls`. Names hold such bytes
// seldom, so they are looked at one by one, out of the records' loop.
[[gnu::noinline]] inline bool name_others_allowed(const char* bytes,
                                                  std::size_t at,
                                                  std::uint64_t hits,
                                                  std::uint64_t after_space,
                                                  bool cr_lf, bool* controls) {
  for (; hits != 0; hits &= hits - 1) {
    const std::size_t bit = lowest(hits);
    const char c = bytes[at + bit];
    if (c == kNameEnd) {
      if ((after_space >> bit) & 1) return false;
    } else if (is_white_space(c)) {
      if (!(cr_lf && c == '\r' && bytes[at + bit + 1] == '\n')) return false;
    } else {
      *controls = true;
    }
  }
  return true;
}

// The end of a name line that begins at `name` and reaches past the window
// of its record's start: the place of its LF, or of the CR in front of it
// with `cr_lf`; 0 where the line is not a name in the written form (see
// find_written_record) or does not end within the `filled` bytes. Tells in
// `*controls` whether the name holds a control byte. Such names are few, so
// this is out of the records' loop.
[[gnu::noinline]] inline std::size_t long_name_end(const char* bytes,
                                                   std::size_t filled,
                                                   byte_marks::view marks,
                                                   std::size_t name, bool cr_lf,
                                                   bool* controls) {
  constexpr std::size_t kStep = byte_marks::kWindowBytes - 1;
  const std::size_t cr = cr_lf ? 1 : 0;
  // The byte in front counts as a space: a name begins with neither.
  std::uint64_t space_before = 1;
  for (std::size_t at = name; at < filled; at += kStep) {
    const std::uint64_t feeds = marks.window(byte_marks::line_feeds, at);
    const std::uint64_t spaces = marks.window(byte_marks::spaces, at);
    // The bytes looked at: all bytes in front of the line feed, and of its
    // CR, or all that the window shows are marked in it.
    const std::size_t end = feeds != 0 ? lowest(feeds) : kStep;
    const std::uint64_t mine =
        feeds != 0 ? bits_below(end) >> cr : bits_below(kStep);
    const std::uint64_t after_space = (spaces << 1) | space_before;
    if ((after_space & spaces & mine) != 0) return 0;
    const std::uint64_t hits = marks.window(byte_marks::others, at) & mine;
    if (hits != 0 &&
        !name_others_allowed(bytes, at, hits, after_space, cr_lf, controls)) {
      return 0;
    }
    if (feeds != 0) {
      if (at + end < name + cr) return 0;
      const std::size_t name_end = at + end - cr;
      if (name_end > name && bytes[name_end - 1] != ' ') return 0;
      return name_end;
    }
    space_before = (spaces >> (kStep - 1)) & 1;
  }
  return 0;
}

}  // namespace written_record_internal

// What find_written_record makes of a record's number: its value (in
// written_record::number), or only the check that it is a number in the
// written form, where nothing asks for its value (number is then left as
// it was).
enum class written_number { value, checked };

// Finds the record in the written form, its lines ended by `line_break`,
// that begins at the byte `start` of the `filled` bytes at `bytes`, which
// `marks` has marked (and behind which kWrittenRecordSlack bytes may be
// read), and lies whole within the filled bytes. Where there is one, fills
// `*found` with it, its views into `bytes`, and gives the offset of its end
// (the next record's start, above `start`). Gives 0 where there is none,
// `*found` then holding anything. Reads only the bytes and the marks;
// `start` is below `filled`. With written_number::checked the number's
// value is not taken, only judged.
//
// The record is filled in place, and its end given by value, so that the
// next record's start, which the reader's loop takes from that end, waits
// for no load of what was stored here. It is defined here so that the
// reader's loop takes it in whole: it runs once for each record of the
// store.
template <written_number kNumber = written_number::value>
[[gnu::always_inline]] inline std::size_t find_written_record(
    const char* bytes, std::size_t filled, byte_marks::view marks,
    std::size_t start, line_break_style line_break, written_record* found) {
  using namespace written_record_internal;
  const bool cr_lf = line_break == line_break_style::carriage_return_line_feed;
  const std::size_t cr = cr_lf ? 1 : 0;

  // The number line, within the window from the record's start: four
  // numbers of digits parted by single spaces, then the line break. Each
  // of its bytes is a digit or a space; the shortest is "0 0 0 0", the
  // longest has three numbers of ten digits. Those bounds of its length
  // follow from the checks of its spaces and fields below; with CR LF the
  // LF must leave room for the CR in front of it.
  const std::uint64_t feeds = marks.window(byte_marks::line_feeds, start);
  const std::uint64_t spaces = marks.window(byte_marks::spaces, start);
  if (feeds == 0) return 0;
  const std::size_t feed = lowest(feeds);
  if (feed < cr) return 0;
  const std::size_t line = feed - cr;
  const std::uint64_t number_line = bits_below(line);
  const std::uint64_t number_spaces = spaces & number_line;
  const std::uint64_t after_first = number_spaces & (number_spaces - 1);
  const std::uint64_t after_second = after_first & (after_first - 1);
  // Exactly three spaces.
  if (after_second == 0 || (after_second & (after_second - 1)) != 0) return 0;
  const std::size_t first = lowest(number_spaces);
  const std::size_t second = lowest(after_first);
  const std::size_t third = lowest(after_second);
  const char* const numbers = bytes + start;
  const char* const price = numbers + second + 1;
  const std::size_t price_size = third - second - 1;
  const char* const volume = numbers + third + 1;
  const std::size_t volume_size = line - third - 1;
  // Only digits and spaces, the flag a byte '0' or '1', every field of one
  // to ten digits.
  if (((marks.window(byte_marks::digits, start) | spaces) & number_line) !=
          number_line ||
      second != first + 2 || numbers[first + 1] > '1' ||
      (cr_lf && numbers[line] != '\r') ||
      !is_written_number(price, price_size) ||
      !is_written_number(volume, volume_size)) {
    return 0;
  }
  if constexpr (kNumber == written_number::value) {
    if (!take_written_number(numbers, first, &found->number)) return 0;
  } else {
    if (!is_written_number(numbers, first)) return 0;
  }

  // The name line: words each followed by one space, none beginning with
  // '<', then the line break. Most end within the window of the record's
  // start, behind the number line's LF: at the next LF (in front of its
  // CR with `cr_lf`).
  const std::size_t from = feed + 1;
  const std::uint64_t later_feeds = feeds & (feeds - 1);
  bool controls = false;
  std::size_t name_end = 0;
  if (later_feeds != 0) [[likely]] {
    const std::size_t end = lowest(later_feeds) - cr;
    const std::uint64_t mine = bits_below(end) >> from << from;
    // The byte in front counts as a space: a name begins with neither.
    const std::uint64_t after_space =
        (spaces << 1) | (std::uint64_t{1} << from);
    // No space behind a space; the last byte a space, or the name empty
    // (its last byte then the LF in front of it).
    if ((after_space & spaces & mine) != 0 ||
        (((spaces | feeds) >> (end - 1)) & 1) == 0) {
      return 0;
    }
    const std::uint64_t hits = marks.window(byte_marks::others, start) & mine;
    if (hits != 0 && !name_others_allowed(bytes, start, hits, after_space,
                                          cr_lf, &controls)) [[unlikely]] {
      return 0;
    }
    name_end = start + end;
  } else {
    name_end =
        long_name_end(bytes, filled, marks, start + from, cr_lf, &controls);
    if (name_end == 0) return 0;
  }
  if (cr_lf && bytes[name_end] != '\r') return 0;
  const std::size_t name = start + from;

  // The terminator line.
  constexpr std::uint64_t kTerminatorLines[] = {
      word_of(kTerminator, line_break_text(line_break_style::line_feed)),
      word_of(kTerminator,
              line_break_text(line_break_style::carriage_return_line_feed))};
  const std::size_t terminator = name_end + 1 + cr;
  const std::size_t terminator_line = kTerminator.size() + 1 + cr;
  const std::size_t record_end = terminator + terminator_line;
  if (record_end > filled || (load_word(bytes + terminator) &
                              ((std::uint64_t{1} << (8 * terminator_line)) -
                               1)) != kTerminatorLines[cr]) {
    return 0;
  }

  // Past the start, as the compiler cannot tell: a caller's look for 0
  // then costs nothing.
  if (record_end <= start) __builtin_unreachable();
  found->is_fuel = numbers[first + 1] == '1';
  found->name_has_control = controls;
  found->text = std::string_view(numbers, record_end - start);
  found->number_digits = std::string_view(numbers, first);
  found->price_digits = std::string_view(price, price_size);
  found->volume_digits = std::string_view(volume, volume_size);
  found->name = std::string_view(bytes + name, name_end - name);
  return record_end;
}

// The value of the digits of a number field of a record that
// find_written_record gave (price_digits, volume_digits or number_digits),
// which stand in the buffer it was given.
std::uint32_t written_value(std::string_view digits);

// A key of a number in the written form, from its digits (number_digits of
// a record that find_written_record gave), that orders numbers as their
// values do, so that the largest of many is found without the value of
// each. A number of up to eight digits keeps them as text, the first in the
// highest byte used, and adds its count of digits times 2^60: "12" is
// 0x2000000000003132, "12345678" 0x3132333435363738 + 8 * 2^60 =
// 0xB132333435363738. The digits' bytes are 0x30 to 0x39, so the top four
// bits, 1 to 7 for one to seven digits, are 11 (3 + 8) for eight, and every
// count orders above the smaller ones. A number of nine or ten digits keeps
// its value, under 12 or 13 in the top four bits. The eight bytes from the
// digits on must be readable, as they are in a buffer with its slack.
// written_number_of_order gives the value back.
[[gnu::always_inline]] inline std::uint64_t written_number_order(
    std::string_view digits) {
  using namespace written_record_internal;
  const std::size_t count = digits.size();
  if (count <= 8) [[likely]] {
    return (__builtin_bswap64(load_word(digits.data())) >> (64 - 8 * count)) +
           (std::uint64_t{count} << 60);
  }
  const std::uint64_t value =
      value_of(digits_word(digits.data(), count - 8)) * 100000000u +
      value_of(digits_word(digits.data() + count - 8, 8));
  return (std::uint64_t{count + 3} << 60) | value;
}

// The value of a number whose key written_number_order gave; 0 for the key
// 0, which is below every number's.
std::uint32_t written_number_of_order(std::uint64_t order);

// The values of the number words of `found` (number_values, in the
// grammar's order): every one with `all`; otherwise the number and the fuel
// flag, which the find has read, and 0 for the others, whose digits are
// left unread.
[[gnu::always_inline]] inline number_values written_values(
    const written_record& found, bool all) {
  number_values values{};
  values[0] = found.number;
  values[kFlagWord] = found.is_fuel ? 1 : 0;
  if (all) {
    values[2] = written_value(found.price_digits);
    values[3] = written_value(found.volume_digits);
  }
  return values;
}

}  // namespace pol

#endif  // POL_STOCK_STORE_INTERNAL_WRITTEN_RECORD_H_
