#include "store/format.h"

#include <charconv>

namespace pol {

std::optional<std::uint32_t> parse_unsigned(std::string_view word) {
  if (!word.empty() && word.front() == '+') word.remove_prefix(1);
  if (word.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : word) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > kLargestValue) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::optional<bool> parse_flag(std::string_view word) {
  const std::optional<std::uint32_t> value = parse_unsigned(word);
  if (!value) return std::nullopt;
  return flag_of(*value);
}

bool holds_name_end(std::string_view name) {
  bool word_start = true;
  for (const char c : name) {
    if (word_start && c == kNameEnd) return true;
    word_start = is_white_space(c);
  }
  return false;
}

void append_decimal(std::uint32_t value, std::string* out) {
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
