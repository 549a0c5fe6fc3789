// The grammar of the data file, in one place: what separates words, what a
// number word and the fuel flag word are, where a name ends, and how a record
// is written. The store reads and writes records with these rules, and the
// console checks the operator's numbers and names with the same ones, so an
// answer the console takes is always one the data file can hold.
//
// A record is four number words (its number, the fuel flag, the price and
// the volume), then the words of its name, then a word that begins with '<'
// (the terminator the store writes is "<br/>"). Words are parted by white
// space; the store writes the numbers on one line, the name on the next and
// the terminator on a third.
#ifndef POL_STOCK_STORE_FORMAT_H_
#define POL_STOCK_STORE_FORMAT_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace pol {

// The largest number, price or volume a record can hold, and its decimal
// digits, for the texts that name it.
inline constexpr std::uint32_t kLargestValue =
    std::numeric_limits<std::uint32_t>::max();
inline constexpr std::string_view kLargestValueText = "4294967295";
static_assert(
    [] {
      std::uint64_t value = 0;
      for (const char c : kLargestValueText) {
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
      }
      return value;
    }() == kLargestValue,
    "kLargestValueText is kLargestValue in decimal");

// The first byte of the word that ends a name.
inline constexpr char kNameEnd = '<';

// The word that the store writes on the line after every name.
inline constexpr std::string_view kTerminator = "<br/>";

// The two ways a line of the data file may end: the byte LF, or CR LF.
enum class line_break_style { line_feed, carriage_return_line_feed };

inline constexpr std::string_view kLineFeed = "\n";
inline constexpr std::string_view kCarriageReturnLineFeed = "\r\n";

// The end-of-file mark of DOS text files, which old editors and `copy /a`
// leave: as the last byte of the data file it ends the data, and is no part
// of it; anywhere else it is a byte like any other.
inline constexpr char kEndOfFileMark = '\x1A';

// The bytes of a line break of `style`.
constexpr std::string_view line_break_text(line_break_style style) {
  return style == line_break_style::line_feed ? kLineFeed
                                              : kCarriageReturnLineFeed;
}

// The style whose bytes are `line_break`; nothing for any other bytes.
constexpr std::optional<line_break_style> line_break_style_of(
    std::string_view line_break) {
  if (line_break == kLineFeed) return line_break_style::line_feed;
  if (line_break == kCarriageReturnLineFeed) {
    return line_break_style::carriage_return_line_feed;
  }
  return std::nullopt;
}

namespace format_internal {
// The white space of the classic locale, looked up by byte value.
inline constexpr std::array<bool, 256> kWhiteSpace = [] {
  std::array<bool, 256> table{};
  for (const unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'}) {
    table[c] = true;
  }
  return table;
}();
}  // namespace format_internal

// True for the bytes that part words: space, tab, line feed, vertical tab,
// form feed and carriage return.
inline bool is_white_space(char c) {
  return format_internal::kWhiteSpace[static_cast<unsigned char>(c)];
}

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The fuel flag that a number word stands for, given its value and whether
// it began with '-': 1 a fuel, 0 a lubricant (so is "-0"); any other
// number, "-1" among them, gives nothing.
inline std::optional<bool> flag_of(std::uint32_t value, bool negative) {
  if (value > 1 || (negative && value == 1)) return std::nullopt;
  return value == 1;
}

// A number word read one byte at a time, for readers that decide at the
// first byte that cannot belong to the word and hold none of its bytes: only
// the value so far is kept, so a word of any length, leading zeros and all,
// costs nothing. A number word is an optional sign, then decimal digits, and
// nothing else; its value is at most kLargestValue. The data file's words
// take '+' as their only sign; the console's answers, and the fuel flag
// word in either, also take '-'.
class number_word {
 public:
  enum class signs { plus, plus_or_minus };

  explicit number_word(signs allowed = signs::plus) : allowed_(allowed) {}

  // Takes the next byte of the word. Gives false when `c` cannot belong to
  // a number word there (a sign anywhere but in front, a second sign, any
  // byte that is neither a sign nor a digit, a digit that takes the value
  // past kLargestValue); the word is then none, and every later byte is
  // refused as well.
  bool take(char c) {
    if (refused_) return false;
    if (is_digit(c)) {
      has_digits_ = true;
      value_ = value_ * 10 + static_cast<std::uint64_t>(c - '0');
      if (value_ > kLargestValue) {
        refused_ = true;
        return false;
      }
    } else if (empty_ &&
               (c == '+' || (c == '-' && allowed_ == signs::plus_or_minus))) {
      negative_ = c == '-';
    } else {
      refused_ = true;
      return false;
    }
    empty_ = false;
    return true;
  }

  // Once the word's last byte was taken: its value, the sign left aside.
  // Nothing when the word holds no digit, when take refused a byte of it,
  // or when its value exceeds kLargestValue.
  std::optional<std::uint32_t> value() const {
    if (refused_ || !has_digits_ || value_ > kLargestValue) return std::nullopt;
    return static_cast<std::uint32_t>(value_);
  }

  // True when the word began with '-'.
  bool negative() const { return negative_; }

 private:
  signs allowed_;
  std::uint64_t value_ = 0;
  bool empty_ = true;
  bool has_digits_ = false;
  bool negative_ = false;
  bool refused_ = false;
};

// The number words that open a record, in the order they stand: the
// record's number, the fuel flag, the price and the volume. A record's
// values travel as one number_values, in that order.
inline constexpr std::size_t kNumberWords = 4;
using number_values = std::array<std::uint32_t, kNumberWords>;

// The place of the fuel flag among the number words.
inline constexpr std::size_t kFlagWord = 1;

// The signs that the number word at `index` (below kNumberWords) takes in
// the data file: the fuel flag takes a '-' too, as at the console.
constexpr number_word::signs signs_of_number_word(std::size_t index) {
  return index == kFlagWord ? number_word::signs::plus_or_minus
                            : number_word::signs::plus;
}

// True when a number word read with signs_of_number_word(index), of
// `value` and begun with '-' when `negative`, is one that may stand at
// `index`: any value but at the fuel flag's place, where flag_of must take
// it.
inline bool fits_number_word(std::size_t index, std::uint32_t value,
                             bool negative) {
  return index != kFlagWord || flag_of(value, negative).has_value();
}

// A whole number word of the data file: an optional '+', then decimal
// digits, of value at most kLargestValue; leading zeros are taken. Anything
// else, a minus sign included, gives nothing. The rule of number_word.
std::optional<std::uint32_t> parse_unsigned(std::string_view word);

// The fuel flag word: a number word, with '+' or '-', that flag_of takes.
// Anything else gives nothing.
std::optional<bool> parse_flag(std::string_view word);

// True when `word` ends a name: it begins with '<'.
inline bool ends_name(std::string_view word) {
  return !word.empty() && word.front() == kNameEnd;
}

// True when `name`, parted into words, holds one that ends a name; such a
// name cannot be stored, as it would end before that word.
bool holds_name_end(std::string_view name);

// True for a control character: a byte from 0x00 to 0x1F but the tab, and
// 0x7F. A terminal takes such a byte as part of a command (ESC begins a
// control sequence, BEL rings), so a name holds none as the operator types
// it, and the list shows those of a name stored by hand as marks on a
// terminal. The tab, a blank between words, is none.
constexpr bool is_control_character(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (byte < 0x20 && c != '\t') || byte == 0x7F;
}

// True when `text` holds a control character.
bool holds_control_character(std::string_view text);

// Appends `value` in decimal digits, without sign or leading zeros ("0" for
// zero).
void append_decimal(std::uint32_t value, std::string* out);

// `value` as append_decimal writes it.
std::string to_decimal(std::uint32_t value);

// Appends one record's text: the four numbers parted by spaces on one line,
// the name on the next, then the terminator, each line ended by
// `line_break`.
inline void append_record_text(std::uint32_t number, bool is_fuel,
                               std::uint32_t price, std::uint32_t volume,
                               std::string_view name,
                               std::string_view line_break, std::string* out) {
  append_decimal(number, out);
  out->push_back(' ');
  out->push_back(is_fuel ? '1' : '0');
  out->push_back(' ');
  append_decimal(price, out);
  out->push_back(' ');
  append_decimal(volume, out);
  out->append(line_break);
  out->append(name);
  out->append(line_break);
  out->append(kTerminator);
  out->append(line_break);
}

}  // namespace pol

#endif  // POL_STOCK_STORE_FORMAT_H_
