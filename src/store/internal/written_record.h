// The reader's fast path: finding a record in the written form (the form a
// pass writes, see append_record_text: the numbers without '+' or leading
// zeros, parted by single spaces, the name's words each followed by one
// space, "<br/>", each line ended by one line break) in a buffer of bytes,
// from marks that sort each byte of the buffer once. It reads and changes
// nothing but what it is given and the record it gives; the reader takes a
// record found here, and reads every other byte by byte.
//
// The marks (byte_marks) are five strings of bits, one bit a byte of the
// buffer: the spaces, the '<' bytes, the other white space (tab, LF, VT, FF,
// CR, among which the line breaks), the control bytes (0x00 to 0x1F and
// 0x7F, the white space among them), so that a record's name is known to
// hold a control character or not without another look at its bytes, and
// the digits, so that a number line is known to hold only digits and
// spaces at once. A record
// is looked at through windows of 64 bits of marks, each loaded from the byte
// of marks that holds its first byte's bit and shifted down to it:
//
//     window(at) = (the 8 bytes of marks from at / 8 on) >> (at % 8)
//
// so that its bit i stands for the buffer's byte at + i. The top at % 8 bits
// are shifted in as zeros: at least kWindowBytes = 64 - 7 = 57 bits of every
// window are true marks, and a bit that is set is always a true mark.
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
//     breaks  ............x............x.....x
//
// - The number line ends at the lowest break, bit 12 (a LF: the line
//   break's bytes are checked there). The spaces below it are bits 2, 4 and
//   7: exactly three, so the number is bits 0-1 ("12"), the flag bit 3 (one
//   byte, '0' or '1'), the price bits 5-6 and the volume bits 8-11, each
//   checked as digits without a leading zero and at most kLargestValue.
// - The name begins behind the line break, at bit 13 (`from`). The breaks
//   from there on are `breaks >> from << from`, the breaks below `from`
//   cleared; their lowest, bit 25, ends the name line. In bits 13 to 24 no
//   space and no '<' may stand right behind a space (or at the name's
//   start, which counts as behind one): with `after_space` = (spaces << 1)
//   with bit 13 set, `after_space & (spaces | '<' marks)` has no bit from 13
//   to 24. The name's last byte, bit 24, must be a space (or the name
//   empty). No control mark stands in bits 13 to 24, so the name holds no
//   control character (name_has_control is false).
// - The terminator line, "<br/>" and the line break, is bits 26 to 31: it
//   is loaded as a word of eight bytes, its six kept, and compared with
//   that of "<br/>\n" at once. The record ends at bit 32, the buffer's byte
//   102, which must not be past the filled part.
//
// A name line longer than one window is looked at in windows that each move
// on by kWindowBytes - 1 = 56 bytes (seven bytes of marks, so that every
// window of a record is shifted alike), the last bit of space marks of one
// window standing in front of the next one's first.
//
// The marks are made with SSE2, where the processor has it (on every x86-64
// processor; on 32-bit x86 it is asked at run time); elsewhere
// byte_marks::available() is false and the reader reads every record byte by
// byte.
#ifndef POL_STOCK_STORE_INTERNAL_WRITTEN_RECORD_H_
#define POL_STOCK_STORE_INTERNAL_WRITTEN_RECORD_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "store/format.h"

namespace pol {

// The bytes that must be readable past the filled part of a buffer that is
// marked and looked at here: marking reads 16 bytes at a time, up to 15 past
// the filled part, and a number's digits and the terminator line are read as
// words of eight bytes.
inline constexpr std::size_t kWrittenRecordSlack = 16;

// Which bytes of a buffer are of the kinds that shape a record in the
// written form: for each kind a string of bits, one a byte, bit i of its
// byte k standing for the buffer's byte 8 k + i. The bits of the bytes past
// the filled part are clear.
class byte_marks {
 public:
  enum kind : unsigned {
    spaces,
    name_ends,  // '<'
    breaks,     // the white space but spaces: tab, LF, VT, FF, CR
    controls,   // 0x00 to 0x1F and 0x7F
    digits,     // '0' to '9'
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

// True when a line break, CR LF or else LF, stands at `bytes[at]`, where a
// line's first white space but spaces stands.
[[gnu::always_inline]] inline bool is_line_break_at(const char* bytes,
                                                    std::size_t at,
                                                    bool cr_lf) {
  return cr_lf ? bytes[at] == '\r' && bytes[at + 1] == '\n' : bytes[at] == '\n';
}

// The lowest set bit's place in `bits`, which is not 0.
inline std::size_t lowest(std::uint64_t bits) {
  return static_cast<std::size_t>(std::countr_zero(bits));
}

}  // namespace written_record_internal

// Finds the record in the written form, its lines ended by `line_break`,
// that begins at the byte `start` of the `filled` bytes at `bytes`, which
// `marks` has marked (and behind which kWrittenRecordSlack bytes may be
// read), and lies whole within the filled bytes. Where there is one, fills
// `*found` with it, its views into `bytes`, and gives the offset of its end
// (the next record's start, above `start`). Gives 0 where there is none,
// `*found` then holding anything. Reads only the bytes and the marks;
// `start` is below `filled`.
//
// The record is filled in place, and its end given by value, so that the
// next record's start, which the reader's loop takes from that end, waits
// for no load of what was stored here. It is defined here so that the
// reader's loop takes it in whole: it runs once for each record of the
// store.
[[gnu::always_inline]] inline std::size_t find_written_record(
    const char* bytes, std::size_t filled, const byte_marks& marks,
    std::size_t start, line_break_style line_break, written_record* found) {
  using namespace written_record_internal;
  const bool cr_lf = line_break == line_break_style::carriage_return_line_feed;
  const std::size_t break_size = cr_lf ? 2 : 1;

  // The number line, within the window from the record's start: four
  // numbers of digits parted by single spaces, then the line break. Each
  // of its bytes is a digit or a space.
  std::uint64_t breaks = marks.window(byte_marks::breaks, start);
  std::uint64_t spaces = marks.window(byte_marks::spaces, start);
  if (breaks == 0) return 0;
  const std::size_t line = lowest(breaks);
  const std::uint64_t number_line = (std::uint64_t{1} << line) - 1;
  if (((marks.window(byte_marks::digits, start) | spaces) & number_line) !=
          number_line ||
      !is_line_break_at(bytes, start + line, cr_lf)) {
    return 0;
  }
  std::uint64_t number_spaces = spaces & number_line;
  if (number_spaces == 0) return 0;
  const std::size_t first = lowest(number_spaces);
  number_spaces &= number_spaces - 1;
  if (number_spaces == 0) return 0;
  const std::size_t second = lowest(number_spaces);
  number_spaces &= number_spaces - 1;
  if (number_spaces == 0) return 0;
  const std::size_t third = lowest(number_spaces);
  const char* const numbers = bytes + start;
  const char flag = numbers[first + 1];
  const char* const price = numbers + second + 1;
  const std::size_t price_size = third - second - 1;
  const char* const volume = numbers + third + 1;
  const std::size_t volume_size = line - third - 1;
  if ((number_spaces & (number_spaces - 1)) != 0 || second != first + 2 ||
      flag > '1' || !take_written_number(numbers, first, &found->number) ||
      !is_written_number(price, price_size) ||
      !is_written_number(volume, volume_size)) {
    return 0;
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
  std::uint64_t controls = 0;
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
      return 0;
    }
    controls |= marks.window(byte_marks::controls, at) & mine;
    if (ahead != 0) {
      name_end = at + end;
      break;
    }
    space_before = (spaces >> (kStep - 1)) & 1;
    at += kStep;
    from = 0;
    if (at >= filled) return 0;
    breaks = marks.window(byte_marks::breaks, at);
    spaces = marks.window(byte_marks::spaces, at);
  }
  if (!is_line_break_at(bytes, name_end, cr_lf) ||
      (name_end > name && bytes[name_end - 1] != ' ')) {
    return 0;
  }

  // The terminator line.
  constexpr std::uint64_t kTerminatorLines[] = {
      word_of(kTerminator, line_break_text(line_break_style::line_feed)),
      word_of(kTerminator,
              line_break_text(line_break_style::carriage_return_line_feed))};
  const std::size_t terminator = name_end + break_size;
  const std::size_t terminator_line = kTerminator.size() + break_size;
  const std::size_t record_end = terminator + terminator_line;
  if (record_end > filled || (load_word(bytes + terminator) &
                              ((std::uint64_t{1} << (8 * terminator_line)) -
                               1)) != kTerminatorLines[cr_lf ? 1 : 0]) {
    return 0;
  }

  found->is_fuel = flag == '1';
  found->name_has_control = controls != 0;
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
