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
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pol {

// The largest number, price or volume a record can hold.
inline constexpr std::uint32_t kLargestValue = 4294967295u;

// The first byte of the word that ends a name.
inline constexpr char kNameEnd = '<';

// The word that the store writes on the line after every name.
inline constexpr std::string_view kTerminator = "<br/>";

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

// The fuel flag that a number stands for: 1 a fuel, 0 a lubricant; any
// other number gives nothing.
inline std::optional<bool> flag_of(std::uint32_t value) {
  if (value > 1) return std::nullopt;
  return value == 1;
}

// A number word: an optional '+', then decimal digits, of value at most
// kLargestValue; leading zeros are taken. Anything else, a minus sign
// included, gives nothing.
std::optional<std::uint32_t> parse_unsigned(std::string_view word);

// The fuel flag word: a number word that flag_of takes. Anything else gives
// nothing.
std::optional<bool> parse_flag(std::string_view word);

// True when `word` ends a name: it begins with '<'.
inline bool ends_name(std::string_view word) {
  return !word.empty() && word.front() == kNameEnd;
}

// True when `name`, parted into words, holds one that ends a name; such a
// name cannot be stored, as it would end before that word.
bool holds_name_end(std::string_view name);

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
