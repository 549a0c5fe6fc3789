#include "console/console.h"

#include <limits>

#include "platform/terminal.h"

namespace pol {
namespace {

constexpr std::string_view kPausePrompt = "Press any key to continue . . . ";
constexpr std::string_view kUnsignedHint =
    "Please input a whole number from 0 to 4294967295.\n";
constexpr std::string_view kFlagHint =
    "Please input 1 for a fuel or 0 for a lubricant.\n";
constexpr std::string_view kNameHint =
    "A name may not hold a word that begins with '<'.\n";

constexpr std::uint64_t kSaturated = std::uint64_t{1} << 40;

bool is_white_space(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// True when a word of `name` begins with '<'.
bool holds_name_end(std::string_view name) {
  bool word_start = true;
  for (const char c : name) {
    if (word_start && c == '<') return true;
    word_start = is_white_space(static_cast<unsigned char>(c));
  }
  return false;
}

}  // namespace

console::console(std::istream& in, std::ostream& out, bool input_is_terminal,
                 bool output_is_terminal)
    : in_(in),
      out_(out),
      input_is_terminal_(input_is_terminal),
      output_is_terminal_(output_is_terminal) {}

void console::write(std::string_view text) { out_ << text; }

void console::clear() {
  if (output_is_terminal_) platform::write_clear_screen(out_);
}

void console::pause() {
  out_ << kPausePrompt;
  out_.flush();
  if (input_is_terminal_) platform::wait_for_key();
  out_ << '\n';
  out_.flush();
}

console::scanned_number console::scan_number() {
  if (ended_) return {scan_status::ended};
  out_.flush();
  std::istream::int_type c = in_.peek();
  while (c != std::istream::traits_type::eof() && is_white_space(c)) {
    in_.get();
    c = in_.peek();
  }
  if (c == std::istream::traits_type::eof()) {
    ended_ = true;
    return {scan_status::ended};
  }
  scanned_number result{scan_status::number};
  if (c == '+' || c == '-') {
    result.negative = c == '-';
    in_.get();
    c = in_.peek();
  }
  if (c == std::istream::traits_type::eof()) {
    ended_ = true;
    return {scan_status::ended};
  }
  if (!is_digit(c)) return {scan_status::refused};
  while (is_digit(c)) {
    if (result.magnitude < kSaturated) {
      result.magnitude = result.magnitude * 10 + static_cast<unsigned>(c - '0');
    }
    in_.get();
    c = in_.peek();
  }
  // A number that ends the input is still taken; the next read ends.
  return result;
}

void console::discard_line() {
  for (;;) {
    const std::istream::int_type c = in_.get();
    if (c == std::istream::traits_type::eof()) {
      ended_ = true;
      return;
    }
    if (c == '\n') return;
  }
}

bool console::refuse(std::string_view hint) {
  discard_line();
  if (ended_) return false;
  write(hint);
  return true;
}

std::optional<std::int32_t> console::read_menu_choice() {
  const scanned_number scanned = scan_number();
  if (scanned.status == scan_status::number) {
    const std::uint64_t limit =
        scanned.negative ? std::uint64_t{1} << 31
                         : static_cast<std::uint64_t>(
                               std::numeric_limits<std::int32_t>::max());
    if (scanned.magnitude <= limit) {
      const std::int64_t value =
          scanned.negative ? -static_cast<std::int64_t>(scanned.magnitude)
                           : static_cast<std::int64_t>(scanned.magnitude);
      return static_cast<std::int32_t>(value);
    }
  }
  if (scanned.status == scan_status::refused ||
      scanned.status == scan_status::number) {
    discard_line();
  }
  return std::nullopt;
}

std::optional<console::scanned_number> console::ask_number(
    std::string_view prompt, std::string_view hint,
    bool (*fits)(const scanned_number&)) {
  for (;;) {
    write(prompt);
    const scanned_number scanned = scan_number();
    if (scanned.status == scan_status::ended) return std::nullopt;
    if (scanned.status == scan_status::number && fits(scanned)) return scanned;
    if (!refuse(hint)) return std::nullopt;
  }
}

std::optional<std::uint32_t> console::ask_unsigned(std::string_view prompt) {
  const std::optional<scanned_number> scanned =
      ask_number(prompt, kUnsignedHint, [](const scanned_number& number) {
        return !number.negative &&
               number.magnitude <= std::numeric_limits<std::uint32_t>::max();
      });
  if (!scanned) return std::nullopt;
  return static_cast<std::uint32_t>(scanned->magnitude);
}

std::optional<bool> console::ask_flag(std::string_view prompt) {
  // As a numeric bool extraction takes it: 0 or 1, and "-0" is 0.
  const std::optional<scanned_number> scanned =
      ask_number(prompt, kFlagHint, [](const scanned_number& number) {
        return number.magnitude == 0 ||
               (number.magnitude == 1 && !number.negative);
      });
  if (!scanned) return std::nullopt;
  return scanned->magnitude == 1;
}

std::optional<std::string> console::ask_name(std::string_view prompt) {
  for (;;) {
    write(prompt);
    std::optional<std::string> name = read_nonempty_line();
    if (!name || !holds_name_end(*name)) return name;
    // A refused last line that the input ends in leaves nothing to ask for.
    if (in_.eof()) {
      ended_ = true;
      return std::nullopt;
    }
    write(kNameHint);
  }
}

std::optional<std::string> console::read_nonempty_line() {
  if (ended_) return std::nullopt;
  out_.flush();
  std::string line;
  while (line.empty()) {
    if (!std::getline(in_, line)) {
      ended_ = true;
      return std::nullopt;
    }
  }
  // A last line without its line break is still taken; the next read ends.
  return line;
}

}  // namespace pol
