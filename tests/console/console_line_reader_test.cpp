// Names read with a console reader, as on a Windows console: what the input
// already holds of lines typed ahead comes first, as bytes; then the reader's
// lines, where one with a letter that the code page cannot store is refused
// with a hint naming the code page, and the name asked again.
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "support/program_texts.h"
#include "support/record_names.h"

namespace pol {
namespace {

using ::pol::testing::cat;
using ::pol::testing::kControlCharacterHint;
using ::pol::testing::kNameHint;
using ::pol::testing::kUnstorableNameHint;
using ::pol::testing::kUnstorableNameHintEnd;

using status = console_line::status;

// The lines the fake console gives, in order, and how many it gave.
std::vector<console_line> typed_lines;
std::size_t lines_given = 0;

// The console's end once its lines are used up.
console_line next_typed_line() {
  if (lines_given == typed_lines.size()) return {};
  return typed_lines[lines_given++];
}

console_line line(std::string text) {
  return {status::line, std::move(text), 437};
}
console_line unstorable(std::uint32_t code_page) {
  return {status::unstorable, {}, code_page};
}

std::string unstorable_hint(std::string_view code_page) {
  return cat(kUnstorableNameHint, code_page, kUnstorableNameHintEnd);
}

struct reader_case {
  const char* name;
  // What the input holds before the name is asked for.
  std::string_view held;
  std::vector<console_line> typed;
  std::optional<std::string_view> value;
  std::string output;
  // How many of the console's lines the name took.
  std::size_t taken;
  bool ended;
};

void PrintTo(const reader_case& c, std::ostream* os) { *os << c.name; }

const reader_case kReaderCases[] = {
    {"typed_line", "", {line("Diesel \x81")}, "Diesel \x81", "N: ", 1, false},
    {"unstorable_then_storable",
     "",
     {unstorable(437), line("Diesel")},
     "Diesel",
     cat("N: ", unstorable_hint("437"), "N: "),
     2,
     false},
    {"each_unstorable_line_asks_again",
     "",
     {unstorable(850), unstorable(850), line("Oil")},
     "Oil",
     cat("N: ", unstorable_hint("850"), "N: ", unstorable_hint("850"), "N: "),
     3,
     false},
    {"the_line_break_a_number_left",
     "\n",
     {line("Oil")},
     "Oil",
     "N: ",
     1,
     false},
    {"the_cr_lf_a_number_left",
     "\r\n\n",
     {line("Oil")},
     "Oil",
     "N: ",
     1,
     false},
    {"empty_typed_lines_are_skipped",
     "",
     {line(""), line(""), line("Oil")},
     "Oil",
     "N: ",
     3,
     false},
    {"text_typed_ahead_after_a_number",
     " Motor oil\r\n",
     {line("Oil")},
     " Motor oil",
     "N: ",
     0,
     false},
    {"typed_ahead_after_an_empty_line",
     "\nMotor oil\n",
     {line("Oil")},
     "Motor oil",
     "N: ",
     0,
     false},
    {"angle_word_then_unstorable_then_name",
     "",
     {line("Oil <br/>"), unstorable(437), line("Oil")},
     "Oil",
     cat("N: ", kNameHint, "N: ", unstorable_hint("437"), "N: "),
     3,
     false},
    {"control_character_typed_then_name",
     "",
     {line("Bad\x1B]0;pwned\x07name"), line("Oil")},
     "Oil",
     cat("N: ", kControlCharacterHint, "N: "),
     2,
     false},
    {"end_of_the_console", "\n", {}, std::nullopt, "N: ", 0, true},
    {"end_after_an_unstorable_line",
     "",
     {unstorable(437)},
     std::nullopt,
     cat("N: ", unstorable_hint("437"), "N: "),
     1,
     true},
};

class console_line_reader_test : public ::testing::TestWithParam<reader_case> {
};

TEST_P(console_line_reader_test, asks_until_the_code_page_holds_the_name) {
  const reader_case& c = GetParam();
  typed_lines = c.typed;
  lines_given = 0;
  std::istringstream in{std::string(c.held)};
  std::ostringstream out;
  console con(in, out, true, false);
  con.read_names_with(next_typed_line);
  const std::optional<std::string> name = testing::text_of(con.ask_name("N: "));
  EXPECT_EQ(name,
            c.value ? std::optional<std::string>(*c.value) : std::nullopt);
  EXPECT_EQ(out.str(), c.output);
  EXPECT_EQ(lines_given, c.taken);
  EXPECT_EQ(con.ended(), c.ended);
}

INSTANTIATE_TEST_SUITE_P(console, console_line_reader_test,
                         ::testing::ValuesIn(kReaderCases),
                         [](const ::testing::TestParamInfo<reader_case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace pol
