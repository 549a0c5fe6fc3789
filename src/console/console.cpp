#include "console/console.h"

#include <limits>

#include "console/joined_text.h"
#include "platform/terminal.h"
#include "store/format.h"

namespace pol {
namespace {

constexpr std::string_view kPausePrompt = "Press any key to continue . . . ";
constexpr std::string_view kUnsignedHintParts[] = {
    "Please input a whole number from 0 to ", kLargestValueText, ".\n"};
constexpr std::string_view kUnsignedHint = joined_text<kUnsignedHintParts>;
constexpr std::string_view kFlagHint =
    "Please input 1 for a fuel or 0 for a lubricant.\n";
constexpr std::string_view kNameHint =
    "A name may not hold a word that begins with '<'.\n";
constexpr std::string_view kControlCharacterHint =
    "A name may not hold a control character.\n";
// Followed by the code page's number and the end below.
constexpr std::string_view kUnstorableNameHint =
    "The name holds a letter that code page ";
constexpr std::string_view kUnstorableNameHintEnd = " cannot store.\n";

constexpr char kCarriageReturn = '\r';

constexpr std::istream::int_type kEnd = std::istream::traits_type::eof();

// True when `c`, a byte read or the end of the input, is that byte.
bool reads_white_space(std::istream::int_type c) {
  return c != kEnd && pol::is_white_space(static_cast<char>(c));
}

}  // namespace

console::console(std::istream& in, std::ostream& out, bool input_is_terminal,
                 bool output_is_terminal, const display_form& form)
    : in_(in),
      out_(out),
      input_is_terminal_(input_is_terminal),
      output_is_terminal_(output_is_terminal),
      form_(form) {}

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
  while (reads_white_space(c)) {
    in_.get();
    c = in_.peek();
  }
  if (c == kEnd) {
    ended_ = true;
    return {scan_status::ended};
  }
  // The answer is the whole word up to the white space or the end of the
  // input behind it, which stays in the input; a byte that cannot belong to
  // a number stays there too, for the refusal to discard with its line.
  number_word word(number_word::signs::plus_or_minus);
  while (c != kEnd && !reads_white_space(c)) {
    if (!word.take(static_cast<char>(c))) return {scan_status::refused};
    in_.get();
    c = in_.peek();
  }
  // A word that ends the input is still taken; the next read ends.
  if (!word.value()) return {scan_status::refused};
  return {scan_status::number, word.negative(), *word.value()};
}

void console::discard_line() {
  for (;;) {
    const std::istream::int_type c = in_.get();
    if (c == kEnd) {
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
    const std::uint32_t limit =
        scanned.negative ? std::uint32_t{1} << 31
                         : static_cast<std::uint32_t>(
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
      ask_number(prompt, kUnsignedHint,
                 [](const scanned_number& number) { return !number.negative; });
  if (!scanned) return std::nullopt;
  return scanned->magnitude;
}

std::optional<bool> console::ask_flag(std::string_view prompt) {
  // As a numeric bool extraction takes it: 0 or 1, and "-0" is 0; the data
  // file's flag words follow the same rule.
  const std::optional<scanned_number> scanned =
      ask_number(prompt, kFlagHint, [](const scanned_number& number) {
        return flag_of(number.magnitude, number.negative).has_value();
      });
  if (!scanned) return std::nullopt;
  return scanned->magnitude == 1;
}

std::optional<record_name> console::ask_name(std::string_view prompt) {
  for (;;) {
    write(prompt);
    console_line line = read_name_line();
    if (line.what == console_line::status::unstorable) {
      write(kUnstorableNameHint);
      write(to_decimal(line.code_page));
      write(kUnstorableNameHintEnd);
      continue;
    }
    if (line.what != console_line::status::line) return std::nullopt;
    const std::string_view hint =
        holds_control_character(line.text) ? kControlCharacterHint : kNameHint;
    std::optional<record_name> name = record_name::of(std::move(line.text));
    if (name) return name;
    // A refused last line that the input ends in leaves nothing to ask for.
    if (in_.eof()) {
      ended_ = true;
      return std::nullopt;
    }
    write(hint);
  }
}

console_line console::read_name_line() {
  if (read_typed_line_ == nullptr) {
    std::optional<std::string> line = read_nonempty_line();
    if (!line) return {};
    return {console_line::status::line, std::move(*line)};
  }
  if (ended_ || in_.eof()) {
    ended_ = true;
    return {};
  }
  out_.flush();
  // Lines typed ahead have come into the input as bytes already: a name
  // among them is taken from there, as it came.
  std::string held;
  while (in_.rdbuf()->in_avail() > 0) {
    const std::istream::int_type c = in_.get();
    if (c == kEnd) break;
    if (c == '\n') {
      if (!held.empty() && held.back() == kCarriageReturn) held.pop_back();
      if (!held.empty()) return {console_line::status::line, std::move(held)};
      continue;
    }
    held.push_back(static_cast<char>(c));
  }
  if (!held.empty()) {
    // The input holds only the start of a long line: the rest follows it.
    std::string rest;
    std::getline(in_, rest);
    held += rest;
    if (!in_.eof() && held.back() == kCarriageReturn) held.pop_back();
    if (!held.empty()) return {console_line::status::line, std::move(held)};
  }
  for (;;) {
    console_line line = read_typed_line_();
    if (line.what == console_line::status::ended) ended_ = true;
    if (line.what != console_line::status::line || !line.text.empty()) {
      return line;
    }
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
    // A CR right before the line feed belongs to the line break; a line
    // that the input ends in has no line break to belong to.
    if (!in_.eof() && !line.empty() && line.back() == kCarriageReturn) {
      line.pop_back();
    }
  }
  // A last line without its line break is still taken; the next read ends.
  return line;
}

}  // namespace pol
