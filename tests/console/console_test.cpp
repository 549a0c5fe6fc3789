// The console's input forms, each read from a string with the console's
// output caught in a string: what each form takes, what it refuses and with
// which hint, what it leaves in the input for the next read, and how the end
// of the input stops it.
#include "console/console.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

#include "support/program_texts.h"
#include "support/record_names.h"

namespace pol {
namespace {

using ::pol::testing::cat;
using ::pol::testing::kControlCharacterHint;
using ::pol::testing::kFlagHint;
using ::pol::testing::kNameHint;
using ::pol::testing::kPause;
using ::pol::testing::kUnsignedHint;

// A console over `input`, as the program has it when neither standard
// input nor standard output is a terminal.
class console_over_string {
 public:
  // The text is copied into the stream's own string, so the view only has to stay valid during
  // construction. A NUL byte inside it is kept, since the copy goes by the view's length.
  explicit console_over_string(std::string_view input)
      : in_(std::string(input)), con_(in_, out_, false, false) {}

  // Reads made through this reference move in_ forward and write to out_, which is how output()
  // and rest() see their effect.
  console& con() { return con_; }
  // Gives everything written since construction, not just what the last call wrote: after three
  // prompts it holds all three in order.
  std::string output() const { return out_.str(); }
  // What the reads so far left in the input.
  std::string rest() {
    // Stream buffer iterators take the bytes as they are, white space included, and work even
    // after a read has set the stream's end or fail state. They also consume what they give, so a
    // second call returns an empty string; call this after every read that the test makes.
    return std::string(std::istreambuf_iterator<char>(in_),
                       std::istreambuf_iterator<char>());
  }

 private:
  // The streams must stay declared before con_: members are built in this order and destroyed in
  // reverse, so the console is given streams that exist and is gone before they are.
  std::istringstream in_;
  std::ostringstream out_;
  console con_;
};

// Gives each parameterised test its row's name in place of an index. GoogleTest accepts only ASCII
// letters, digits and underscores here and needs the names in one table to differ, so a row name
// with a blank or a repeated one stops the test program from running.
template <typename Case>
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

// ---------------------------------------------------------------------------
// The menu choice: a signed 32-bit integer; nothing is written.

struct menu_choice_case {
  // Becomes part of the test's name through case_name and is what PrintTo shows on a failure.
  const char* name;
  // A view, not a copy: it points into a string literal or one of the long strings below, which
  // live as long as the program.
  std::string_view input;
  // Empty both for a refused word and for the end of the input; the field ended tells the two
  // apart.
  std::optional<std::int32_t> choice;
  // What one read leaves behind. An accepted number leaves its own line break here, while a
  // refused line is gone together with its break.
  std::string_view rest;
  // True when the read ran out of input before it had a number or the end of a refused line. "7"
  // without a line break still gives 7 and leaves this false.
  bool ended;
};

// A number word far longer than any buffer of the input: its value is kept,
// none of its bytes.
const std::string kManyZerosThenFive = std::string(100000, '0') + "5\n";
// Too large for any 32-bit integer, so the choice is refused and "0\n" is left over. These strings
// must stay above the tables that hold views of them, because objects at this level in one file
// are initialised in the order of their definitions.
const std::string kManyNinesThenZero = std::string(100000, '9') + "\n0\n";
// The same nines for the unsigned table, where the question is asked again: the 5 on the second
// line is the answer that ends the call.
const std::string kManyNinesThenFive = std::string(100000, '9') + "\n5\n";

constexpr std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();
// Taken from numeric_limits because -2147483648 cannot be written as a plain int literal: the
// 2147483648 behind the minus does not fit a 32-bit int.
constexpr std::int32_t kIntMin = std::numeric_limits<std::int32_t>::min();

// GoogleTest finds this overload by the type's namespace and prints the row's name in failure
// messages; without it, it would dump the bytes of the struct.
void PrintTo(const menu_choice_case& c, std::ostream* os) { *os << c.name; }

// Accepted and refused words differ in what happens to their line. "3 12\n" gives 3 and leaves "
// 12\n" for the next read, but "2147483648 1\n0\n" is one above the largest value, so the 1 is
// dropped with the line and "0\n" is left. "abc" with no line break runs into the end while its
// line is being discarded, so it counts as ended.
const menu_choice_case kMenuChoiceCases[] = {
    {"one", "1\n", 1, "\n", false},
    {"leading_zero", "01\n", 1, "\n", false},
    {"plus_sign", "+1\n", 1, "\n", false},
    {"leading_blanks", "  1\n", 1, "\n", false},
    {"after_empty_lines", "\n\n\t\n 4\n", 4, "\n", false},
    {"minus_one", "-1\n", -1, "\n", false},
    {"largest", "2147483647\n", kIntMax, "\n", false},
    {"smallest", "-2147483648\n", kIntMin, "\n", false},
    {"one_above_largest_discards_line", "2147483648 1\n0\n", std::nullopt,
     "0\n", false},
    {"one_below_smallest_discards_line", "-2147483649\n0\n", std::nullopt,
     "0\n", false},
    {"far_too_large_discards_line", "99999999999999999999999\n0\n",
     std::nullopt, "0\n", false},
    {"word_discards_line", "abc 1\n0\n", std::nullopt, "0\n", false},
    {"lone_minus_discards_line", "- 1\n0\n", std::nullopt, "0\n", false},
    {"typed_ahead_number_stays", "3 12\n", 3, " 12\n", false},
    {"typed_ahead_after_a_tab", "3\t12\n", 3, "\t12\n", false},
    {"many_leading_zeros", kManyZerosThenFive, 5, "\n", false},
    {"cr_lf_stays_for_the_next_read", "3\r\n", 3, "\r\n", false},
    // A choice is one word: with anything behind its digits it is no
    // choice, and its line goes with it.
    {"letters_behind_discard_line", "3abc 1\n0\n", std::nullopt, "0\n", false},
    {"letter_behind_discards_line", "2x\n0\n", std::nullopt, "0\n", false},
    {"decimal_point_discards_line", "1.5\n0\n", std::nullopt, "0\n", false},
    {"minus_behind_discards_line", "7-\n0\n", std::nullopt, "0\n", false},
    {"two_signs_discard_line", "-+1\n0\n", std::nullopt, "0\n", false},
    {"minus_after_plus_discards_line", "+-1\n0\n", std::nullopt, "0\n", false},
    {"cr_lf_line_discarded", "2x\r\n0\r\n", std::nullopt, "0\r\n", false},
    {"far_too_many_digits_discard_line", kManyNinesThenZero, std::nullopt,
     "0\n", false},
    {"number_without_line_break", "7", 7, "", false},
    {"nothing", "", std::nullopt, "", true},
    {"only_white_space", "  \n\n\t", std::nullopt, "", true},
    {"word_at_the_end", "abc", std::nullopt, "", true},
    {"letters_behind_digits_at_the_end", "3abc", std::nullopt, "", true},
    {"sign_at_the_end", "\n-", std::nullopt, "", true},
};

// The fixture holds no state; it only ties the row type to the test. Each row runs with a fixture
// object and a console of its own.
class read_menu_choice_test
    : public ::testing::Test,
      public ::testing::WithParamInterface<menu_choice_case> {};

TEST_P(read_menu_choice_test, takes_a_signed_32_bit_integer) {
  const menu_choice_case& c = GetParam();
  console_over_string console(c.input);
  // This has to be the first check, since the ones below look at the state that this one read
  // leaves. Both sides are optionals, so a refused choice cannot pass for the valid choice 0.
  EXPECT_EQ(console.con().read_menu_choice(), c.choice);
  EXPECT_EQ(console.output(), "");
  EXPECT_EQ(console.con().ended(), c.ended);
  // Last, because rest() empties the input.
  EXPECT_EQ(console.rest(), c.rest);
}

// Each row becomes a test of its own, such as
// console/read_menu_choice_test.takes_a_signed_32_bit_integer/one, so adding a row to the table is
// all a new case needs.
INSTANTIATE_TEST_SUITE_P(console, read_menu_choice_test,
                         ::testing::ValuesIn(kMenuChoiceCases),
                         case_name<menu_choice_case>);

// ---------------------------------------------------------------------------
// Unsigned answers: a whole number from 0 to 4294967295, asked again until
// one comes.

struct unsigned_case {
  const char* name;
  std::string_view input;
  // Empty only in rows where the input ends: a refused answer leads to another question, not to an
  // empty result.
  std::optional<std::uint32_t> value;
  // The prompt once, then a hint and the prompt again for each refused line. It owns its text
  // because cat() joins many of these on the spot, and a view could be left pointing at a string
  // already gone.
  std::string output;
  std::string_view rest;
  bool ended;
};

void PrintTo(const unsigned_case& c, std::ostream* os) { *os << c.name; }

// Refused rows put a good answer on the next line, as in "-1 7\n5\n": -1 is refused, the 7 goes
// with its line, and 5 is the result after one hint and a second prompt. The end rows turn on the
// line break: "-1" ends while its line is being discarded, so no hint appears, while "-1\n"
// completes the refusal and shows the hint and the prompt before the end is met.
const unsigned_case kUnsignedCases[] = {
    {"five", "5\n", 5, "P: ", "\n", false},
    {"zero", "0\n", 0, "P: ", "\n", false},
    {"plus_sign", "+5\n", 5, "P: ", "\n", false},
    {"leading_zeros", "007\n", 7, "P: ", "\n", false},
    {"largest", "4294967295\n", 4294967295u, "P: ", "\n", false},
    {"empty_lines_keep_waiting", "\n\n  \n5\n", 5, "P: ", "\n", false},
    {"many_leading_zeros", kManyZerosThenFive, 5, "P: ", "\n", false},
    {"cr_lf_stays_for_the_next_read", "5\r\n", 5, "P: ", "\r\n", false},
    {"ended_by_a_vertical_tab", "5\v7\n", 5, "P: ", "\v7\n", false},
    {"typed_ahead_text_stays", "5 Motor oil\n", 5, "P: ", " Motor oil\n",
     false},
    {"number_without_line_break", "5", 5, "P: ", "", false},
    {"minus_one_refused", "-1\n5\n", 5, cat("P: ", kUnsignedHint, "P: "), "\n",
     false},
    {"minus_zero_refused", "-0\n5\n", 5, cat("P: ", kUnsignedHint, "P: "), "\n",
     false},
    {"one_above_largest_refused", "4294967296\n5\n", 5,
     cat("P: ", kUnsignedHint, "P: "), "\n", false},
    {"far_too_large_refused", "99999999999999999999\n5\n", 5,
     cat("P: ", kUnsignedHint, "P: "), "\n", false},
    {"word_refused", "abc\n5\n", 5, cat("P: ", kUnsignedHint, "P: "), "\n",
     false},
    // An answer is one word: digits with anything behind them are refused
    // whole, never taken in part.
    {"thousands_separator_refused", "1,000\n5\n", 5,
     cat("P: ", kUnsignedHint, "P: "), "\n", false},
    {"letters_behind_refused", "12abc\n5\n", 5,
     cat("P: ", kUnsignedHint, "P: "), "\n", false},
    {"decimal_point_refused", "1.5\n5\n", 5, cat("P: ", kUnsignedHint, "P: "),
     "\n", false},
    {"minus_behind_refused", "7-\n5\n", 5, cat("P: ", kUnsignedHint, "P: "),
     "\n", false},
    {"plus_behind_refused", "7+\n5\n", 5, cat("P: ", kUnsignedHint, "P: "),
     "\n", false},
    {"two_signs_refused", "++7\n5\n", 5, cat("P: ", kUnsignedHint, "P: "), "\n",
     false},
    {"angle_behind_refused", "7<br/>\n5\n", 5, cat("P: ", kUnsignedHint, "P: "),
     "\n", false},
    // The bytes on either side of the digits, ':' and '/', are no digits.
    {"colon_behind_refused", "4:\n5\n", 5, cat("P: ", kUnsignedHint, "P: "),
     "\n", false},
    {"colon_in_front_refused", ":4\n5\n", 5, cat("P: ", kUnsignedHint, "P: "),
     "\n", false},
    {"slash_behind_refused", "4/\n5\n", 5, cat("P: ", kUnsignedHint, "P: "),
     "\n", false},
    {"slash_inside_refused", "4/2\n5\n", 5, cat("P: ", kUnsignedHint, "P: "),
     "\n", false},
    {"refused_word_discards_the_typed_ahead_rest", "12abc 7\n5\n", 5,
     cat("P: ", kUnsignedHint, "P: "), "\n", false},
    {"refused_cr_lf_line", "1,000\r\n5\r\n", 5,
     cat("P: ", kUnsignedHint, "P: "), "\r\n", false},
    {"far_too_many_digits_refused", kManyNinesThenFive, 5,
     cat("P: ", kUnsignedHint, "P: "), "\n", false},
    {"lone_plus_refused", "+\n5\n", 5, cat("P: ", kUnsignedHint, "P: "), "\n",
     false},
    {"refusal_discards_rest_of_line", "-1 7\n5\n", 5,
     cat("P: ", kUnsignedHint, "P: "), "\n", false},
    {"after_refusal_empty_lines_keep_waiting", "abc def\n\n\n5\n", 5,
     cat("P: ", kUnsignedHint, "P: "), "\n", false},
    {"each_refusal_asks_again", "-1\nabc\n5\n", 5,
     cat("P: ", kUnsignedHint, "P: ", kUnsignedHint, "P: "), "\n", false},
    {"nothing", "", std::nullopt, "P: ", "", true},
    {"only_empty_lines", "\n\n", std::nullopt, "P: ", "", true},
    {"end_inside_a_refused_line", "abc", std::nullopt, "P: ", "", true},
    {"end_inside_a_negative_number_line", "-1", std::nullopt, "P: ", "", true},
    {"end_after_a_sign", "+", std::nullopt, "P: ", "", true},
    {"end_inside_a_word_behind_digits", "12abc", std::nullopt, "P: ", "", true},
    {"end_right_behind_a_refused_byte", "7-", std::nullopt, "P: ", "", true},
    {"end_after_a_refused_line", "-1\n", std::nullopt,
     cat("P: ", kUnsignedHint, "P: "), "", true},
};

class ask_unsigned_test : public ::testing::Test,
                          public ::testing::WithParamInterface<unsigned_case> {
};

TEST_P(ask_unsigned_test, takes_a_whole_number_up_to_4294967295) {
  const unsigned_case& c = GetParam();
  console_over_string console(c.input);
  // One call covers the whole exchange, refusals and repeated prompts included; it returns at the
  // first accepted number or at the end of the input.
  EXPECT_EQ(console.con().ask_unsigned("P: "), c.value);
  EXPECT_EQ(console.output(), c.output);
  EXPECT_EQ(console.con().ended(), c.ended);
  // Shows that the call stopped right behind the accepted word: for "5\v7\n" the vertical tab is
  // white space that ends the word, so "\v7\n" is still there.
  EXPECT_EQ(console.rest(), c.rest);
}

INSTANTIATE_TEST_SUITE_P(console, ask_unsigned_test,
                         ::testing::ValuesIn(kUnsignedCases),
                         case_name<unsigned_case>);

// ---------------------------------------------------------------------------
// The fuel flag: 1 or 0.

struct flag_case {
  const char* name;
  std::string_view input;
  // True for 1 and false for 0; empty only where the input ended. The test compares optionals, so
  // an answer of false and no answer stay distinct.
  std::optional<bool> value;
  std::string output;
  std::string_view rest;
  bool ended;
};

void PrintTo(const flag_case& c, std::ostream* os) { *os << c.name; }

// The word is judged by its value, so "-0" and "-00" are accepted here although an unsigned answer
// refuses "-0"; "-01" is minus one and is refused. Where a refused word begins with 0 or 1, the
// next line holds the opposite flag: "10\n0\n" must give false, and taking just the leading 1
// would give true.
const flag_case kFlagCases[] = {
    {"one_is_fuel", "1\n", true, "F: ", "\n", false},
    {"zero_is_lubricant", "0\n", false, "F: ", "\n", false},
    {"plus_one", "+1\n", true, "F: ", "\n", false},
    {"leading_zero", "01\n", true, "F: ", "\n", false},
    {"minus_zero_is_lubricant", "-0\n", false, "F: ", "\n", false},
    {"cr_lf_stays_for_the_next_read", "1\r\n", true, "F: ", "\r\n", false},
    {"empty_lines_keep_waiting", "\n\n0\n", false, "F: ", "\n", false},
    {"typed_ahead_name_stays", "1 Motor oil\n", true, "F: ", " Motor oil\n",
     false},
    {"two_refused", "2\n1\n", true, cat("F: ", kFlagHint, "F: "), "\n", false},
    {"ten_refused", "10\n0\n", false, cat("F: ", kFlagHint, "F: "), "\n",
     false},
    {"minus_one_refused", "-1\n0\n", false, cat("F: ", kFlagHint, "F: "), "\n",
     false},
    {"letter_refused", "x\n1\n", true, cat("F: ", kFlagHint, "F: "), "\n",
     false},
    {"letter_behind_refused", "1x\n0\n", false, cat("F: ", kFlagHint, "F: "),
     "\n", false},
    {"decimal_point_refused", "0.5\n1\n", true, cat("F: ", kFlagHint, "F: "),
     "\n", false},
    {"comma_behind_refused", "1,\n0\n", false, cat("F: ", kFlagHint, "F: "),
     "\n", false},
    {"minus_behind_refused", "0-\n1\n", true, cat("F: ", kFlagHint, "F: "),
     "\n", false},
    {"colon_refused", ":\n1\n", true, cat("F: ", kFlagHint, "F: "), "\n",
     false},
    {"slash_refused", "/\n0\n", false, cat("F: ", kFlagHint, "F: "), "\n",
     false},
    {"minus_one_with_leading_zero_refused", "-01\n0\n", false,
     cat("F: ", kFlagHint, "F: "), "\n", false},
    {"minus_zeros_are_lubricant", "-00\n", false, "F: ", "\n", false},
    {"two_signs_refused", "+-0\n1\n", true, cat("F: ", kFlagHint, "F: "), "\n",
     false},
    {"refusal_discards_rest_of_line", "2 1\n0\n", false,
     cat("F: ", kFlagHint, "F: "), "\n", false},
    {"nothing", "", std::nullopt, "F: ", "", true},
    {"end_inside_a_refused_line", "x", std::nullopt, "F: ", "", true},
    {"end_after_a_refused_line", "2\n", std::nullopt,
     cat("F: ", kFlagHint, "F: "), "", true},
};

class ask_flag_test : public ::testing::Test,
                      public ::testing::WithParamInterface<flag_case> {};

TEST_P(ask_flag_test, takes_one_or_zero) {
  const flag_case& c = GetParam();
  console_over_string console(c.input);
  EXPECT_EQ(console.con().ask_flag("F: "), c.value);
  EXPECT_EQ(console.output(), c.output);
  EXPECT_EQ(console.con().ended(), c.ended);
  EXPECT_EQ(console.rest(), c.rest);
}

INSTANTIATE_TEST_SUITE_P(console, ask_flag_test,
                         ::testing::ValuesIn(kFlagCases), case_name<flag_case>);

// ---------------------------------------------------------------------------
// Lines: the first line that is not empty, whole; nothing is written.

struct line_case {
  const char* name;
  std::string_view input;
  // The line without its line break, or empty when the input ended before a line with text came.
  std::optional<std::string_view> line;
  // Unlike a number, a line takes its own line break with it: "Diesel fuel\nMotor oil\n" leaves
  // "Motor oil\n", with no break in front.
  std::string_view rest;
  // False even for a last line without a line break, because that line was still delivered.
  bool ended;
};

void PrintTo(const line_case& c, std::ostream* os) { *os << c.name; }

// Only a line with no bytes left once its break is removed counts as empty. "   \n" is therefore
// returned as three blanks, while "\r\n\r\n" is two empty lines and then the end. In
// "Diesel\r\r\n" one CR goes with the line feed and the other stays in the result.
const line_case kLineCases[] = {
    {"one_line", "Diesel fuel\nMotor oil\n", "Diesel fuel", "Motor oil\n",
     false},
    {"skips_empty_lines", "\n\n\nDiesel fuel\n", "Diesel fuel", "", false},
    {"keeps_a_line_of_blanks", "   \nDiesel fuel\n", "   ", "Diesel fuel\n",
     false},
    {"keeps_blanks_and_tabs_inside", "  Diesel \t fuel \n", "  Diesel \t fuel ",
     "", false},
    {"last_line_without_line_break", "\nDiesel fuel", "Diesel fuel", "", false},
    // A CR right before the line feed belongs to the line break.
    {"cr_lf_line", "Diesel fuel\r\nMotor oil\r\n", "Diesel fuel",
     "Motor oil\r\n", false},
    {"skips_cr_lf_empty_lines", "\r\n\r\nDiesel fuel\r\n", "Diesel fuel", "",
     false},
    {"keeps_blanks_before_the_cr", "   \r\nDiesel fuel\r\n", "   ",
     "Diesel fuel\r\n", false},
    {"only_the_last_cr_belongs_to_the_break", "Diesel\r\r\n", "Diesel\r", "",
     false},
    {"keeps_a_cr_inside_the_line", "Die\rsel\n", "Die\rsel", "", false},
    {"keeps_a_cr_that_the_input_ends_in", "Diesel\r", "Diesel\r", "", false},
    {"nothing", "", std::nullopt, "", true},
    {"only_empty_lines", "\n\n\n", std::nullopt, "", true},
    {"only_cr_lf_lines", "\r\n\r\n", std::nullopt, "", true},
};

class read_nonempty_line_test
    : public ::testing::Test,
      public ::testing::WithParamInterface<line_case> {};

TEST_P(read_nonempty_line_test, takes_the_first_line_with_text) {
  const line_case& c = GetParam();
  console_over_string console(c.input);
  const std::optional<std::string> line = console.con().read_nonempty_line();
  // The expected view is turned into an optional string by hand, since a string_view does not
  // convert to std::string implicitly.
  EXPECT_EQ(line, c.line ? std::optional<std::string>(*c.line) : std::nullopt);
  EXPECT_EQ(console.output(), "");
  EXPECT_EQ(console.con().ended(), c.ended);
  EXPECT_EQ(console.rest(), c.rest);
}

INSTANTIATE_TEST_SUITE_P(console, read_nonempty_line_test,
                         ::testing::ValuesIn(kLineCases), case_name<line_case>);

// Holds no state; it groups the tests in which a line or a name is read from what a number left
// behind.
class read_nonempty_line_after_a_number : public ::testing::Test {};

// A number read leaves the rest of its line in the input: the line read
// right after it returns that rest at once when it holds anything, leading
// blanks included, and skips it when it is empty.
TEST_F(read_nonempty_line_after_a_number, takes_the_rest_of_the_numbers_line) {
  // The expected line is not optional here, because every row has a line to deliver after its
  // number. In "5\nDiesel fuel\n" the number leaves "\nDiesel fuel\n", whose first line is empty
  // and is skipped.
  struct {
    std::string_view input;
    std::string_view line;
  } const cases[] = {
      {"5 Motor oil\nDiesel fuel\n", " Motor oil"},
      {"5\t  Motor oil\n", "\t  Motor oil"},
      {"5\nDiesel fuel\n", "Diesel fuel"},
      {"5\n\n\nDiesel fuel\n", "Diesel fuel"},
      {"5   \nDiesel fuel\n", "   "},
      {"5\r\nDiesel fuel\r\n", "Diesel fuel"},
      {"5\r\n\r\nDiesel fuel\r\n", "Diesel fuel"},
      {"5 Motor oil\r\n", " Motor oil"},
  };
  for (const auto& c : cases) {
    // The rows share one test, so the input is added to failure messages to show which row failed.
    SCOPED_TRACE(c.input);
    console_over_string console(c.input);
    // The line check means something only if the 5 was taken first. A failure here leaves the
    // whole test, so later rows do not run.
    ASSERT_EQ(console.con().ask_unsigned("P: "), 5u);
    EXPECT_EQ(console.con().read_nonempty_line(), std::string(c.line));
    // Just the number's prompt: the line read that follows adds nothing.
    EXPECT_EQ(console.output(), "P: ");
    EXPECT_FALSE(console.con().ended());
  }
}

// The fuel flag typed on a line ended by CR LF: the name is the next line,
// not the CR that was left behind the flag.
TEST_F(read_nonempty_line_after_a_number, cr_lf_after_the_flag_is_no_name) {
  // The flag takes the 1 and leaves "\r\n"; the name read skips that as an empty line and takes
  // "Diesel" with its break; the last read takes 45 and leaves its own "\r\n".
  console_over_string console("1\r\nDiesel\r\n45\r\n");
  ASSERT_EQ(console.con().ask_flag("F: "), true);
  EXPECT_EQ(testing::text_of(console.con().ask_name("N: ")), "Diesel");
  EXPECT_EQ(console.con().ask_unsigned("P: "), 45u);
  // Each prompt appears once: skipping the empty line behind the flag neither repeats the name
  // prompt nor gives a hint.
  EXPECT_EQ(console.output(), "F: N: P: ");
  EXPECT_EQ(console.rest(), "\r\n");
}

// ---------------------------------------------------------------------------
// Names: a non-empty line without a word that begins with '<' and without a
// control character.

struct name_case {
  const char* name;
  std::string_view input;
  // Empty only where the input ended, as a refused name is asked for again. These rows have no
  // field for the rest of the input, so the test does not check it.
  std::optional<std::string_view> value;
  std::string output;
  bool ended;
};

void PrintTo(const name_case& c, std::ostream* os) { *os << c.name; }

// The NUL row gives its length, 14 bytes, because a view made from the bare literal would stop at
// the NUL and hold just "a". A line with both faults, "\x01 <b", gets the control character hint
// alone, and a tab is accepted. "a <b\n" shows its hint and the prompt before the end is met,
// while "a <b" and "Oil\r", which have no line feed, are refused without a hint.
const name_case kNameCases[] = {
    {"plain", "Diesel fuel\n", "Diesel fuel", "N: ", false},
    {"after_empty_lines", "\n\nDiesel fuel\n", "Diesel fuel", "N: ", false},
    {"cr_lf_line", "Diesel fuel\r\n", "Diesel fuel", "N: ", false},
    {"refused_cr_lf_line", "a <b\r\nMotor oil\r\n", "Motor oil",
     cat("N: ", kNameHint, "N: "), false},
    {"angle_inside_a_word", "a<b\n", "a<b", "N: ", false},
    {"angle_at_the_end_of_a_word", "oil< 5\n", "oil< 5", "N: ", false},
    {"word_after_a_blank", "a <b\nMotor oil\n", "Motor oil",
     cat("N: ", kNameHint, "N: "), false},
    {"first_word", "<x\nMotor oil\n", "Motor oil", cat("N: ", kNameHint, "N: "),
     false},
    {"word_after_a_tab", "tab\t<y\nMotor oil\n", "Motor oil",
     cat("N: ", kNameHint, "N: "), false},
    {"word_after_leading_blanks", "   <x\nMotor oil\n", "Motor oil",
     cat("N: ", kNameHint, "N: "), false},
    {"the_terminator_word", "Oil <br/>\nMotor oil\n", "Motor oil",
     cat("N: ", kNameHint, "N: "), false},
    {"lone_angle", "Oil <\nMotor oil\n", "Motor oil",
     cat("N: ", kNameHint, "N: "), false},
    {"each_refusal_asks_again", "<a\n\n<b\nMotor oil\n", "Motor oil",
     cat("N: ", kNameHint, "N: ", kNameHint, "N: "), false},
    {"escape_and_bell", "Bad\x1B]0;pwned\x07name\nMotor oil\n", "Motor oil",
     cat("N: ", kControlCharacterHint, "N: "), false},
    {"delete", "Oil\x7F\nMotor oil\n", "Motor oil",
     cat("N: ", kControlCharacterHint, "N: "), false},
    {"nul", std::string_view("a\0b\nMotor oil\n", 14), "Motor oil",
     cat("N: ", kControlCharacterHint, "N: "), false},
    {"cr_inside_the_line", "a\rb\r\nMotor oil\n", "Motor oil",
     cat("N: ", kControlCharacterHint, "N: "), false},
    {"control_character_and_angle_word", "\x01 <b\nMotor oil\n", "Motor oil",
     cat("N: ", kControlCharacterHint, "N: "), false},
    {"tab_between_words", "Diesel\tfuel\n", "Diesel\tfuel", "N: ", false},
    {"each_control_refusal_asks_again", "\x1B\n\x1F\nMotor oil\n", "Motor oil",
     cat("N: ", kControlCharacterHint, "N: ", kControlCharacterHint, "N: "),
     false},
    {"end_after_a_refused_control_line", "Oil\x7F\n", std::nullopt,
     cat("N: ", kControlCharacterHint, "N: "), true},
    // The CR of a last line without its line break belongs to the name.
    {"cr_ending_the_input", "Oil\r", std::nullopt, "N: ", true},
    {"nothing", "", std::nullopt, "N: ", true},
    {"only_empty_lines", "\n\n", std::nullopt, "N: ", true},
    {"end_after_a_refused_line", "a <b\n", std::nullopt,
     cat("N: ", kNameHint, "N: "), true},
    {"end_after_a_refused_last_line", "a <b", std::nullopt, "N: ", true},
};

class ask_name_test : public ::testing::Test,
                      public ::testing::WithParamInterface<name_case> {};

TEST_P(ask_name_test, refuses_an_angle_word_and_control_characters) {
  const name_case& c = GetParam();
  console_over_string console(c.input);
  // text_of gives the answer as an optional string, so that it compares directly with the expected
  // text.
  const std::optional<std::string> name =
      testing::text_of(console.con().ask_name("N: "));
  EXPECT_EQ(name,
            c.value ? std::optional<std::string>(*c.value) : std::nullopt);
  EXPECT_EQ(console.output(), c.output);
  EXPECT_EQ(console.con().ended(), c.ended);
}

INSTANTIATE_TEST_SUITE_P(console, ask_name_test,
                         ::testing::ValuesIn(kNameCases), case_name<name_case>);

// ---------------------------------------------------------------------------
// Once the input has ended, every kind of read gives nothing.

class console_after_the_end : public ::testing::Test {};

TEST_F(console_after_the_end, every_read_gives_nothing) {
  // With no line break behind it, the 7 uses up the whole input, so the next read is the first to
  // find nothing.
  console_over_string console("7");
  ASSERT_EQ(console.con().read_menu_choice(), 7);
  // Taking the last byte does not count as the end; ended() turns true only when the second read
  // comes back empty.
  EXPECT_FALSE(console.con().ended());
  EXPECT_EQ(console.con().read_menu_choice(), std::nullopt);
  EXPECT_TRUE(console.con().ended());
  // The reads that ask must return here instead of repeating their question, or the test would
  // never finish.
  EXPECT_EQ(console.con().ask_unsigned("P: "), std::nullopt);
  EXPECT_EQ(console.con().ask_flag("F: "), std::nullopt);
  EXPECT_EQ(console.con().read_nonempty_line(), std::nullopt);
  EXPECT_EQ(console.con().ask_name("N: "), std::nullopt);
  // The menu read comes round again to show that the reads in between did not revive the input.
  EXPECT_EQ(console.con().read_menu_choice(), std::nullopt);
  EXPECT_TRUE(console.con().ended());
}

class console_without_terminal : public ::testing::Test {};

// The pause ends its line at once and reads nothing of the answers typed
// ahead when the input is not a terminal; clearing writes nothing when the
// output is not one.
TEST_F(console_without_terminal, pause_and_clear_read_nothing) {
  // The 5 stands for an answer typed ahead, which a pause waiting for a key would swallow.
  console_over_string console("5\n");
  console.con().clear();
  console.con().pause();
  // One comparison covers both calls: the output equals the pause text alone, so clear() added
  // nothing before it.
  EXPECT_EQ(console.output(), kPause);
  EXPECT_EQ(console.rest(), "5\n");
  EXPECT_FALSE(console.con().ended());
}

}  // namespace
}  // namespace pol
