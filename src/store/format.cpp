/*
 * Applies the grammar's rules for single bytes to whole words and texts, and writes values in
 * decimal; both parsers stop at the first byte that number_word refuses.
 */
#include "store/format.h"

#include <algorithm>
#include <charconv>

namespace pol {

std::optional<std::uint32_t> parse_unsigned(std::string_view word) {
  number_word number;
  for (const char c : word) {
    if (!number.take(c)) return std::nullopt;
  }
  // An empty word or a lone "+" gets through the loop and gives nothing here, having no digit.
  return number.value();
}

std::optional<bool> parse_flag(std::string_view word) {
  number_word number(number_word::signs::plus_or_minus);
  for (const char c : word) {
    if (!number.take(c)) return std::nullopt;
  }
  const std::optional<std::uint32_t> value = number.value();
  if (!value) return std::nullopt;
  return flag_of(*value, number.negative());
}

bool holds_name_end(std::string_view name) {
  // Starts true so that the first byte counts as a word's start: "a <b" gives true, "a<b" false.
  bool word_start = true;
  for (const char c : name) {
    if (word_start && c == kNameEnd) return true;
    word_start = is_white_space(c);
  }
  return false;
}

bool holds_control_character(std::string_view text) {
  return std::any_of(text.begin(), text.end(), is_control_character);
}

void append_decimal(std::uint32_t value, std::string* out) {
  // Ten digits are enough for 4294967295, so to_chars cannot run out of room.
  char digits[10];
  const std::to_chars_result end =
      std::to_chars(digits, digits + sizeof digits, value);
  out->append(digits, end.ptr);
}

std::string to_decimal(std::uint32_t value) {
  std::string text;
  append_decimal(value, &text);
  return text;
}

}  // namespace pol
