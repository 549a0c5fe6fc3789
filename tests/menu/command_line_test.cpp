// The command line: which arguments run the menu, which answer and end, and
// which are refused; what each answer writes where, and its exit status,
// also when standard output cannot take it.
#include "menu/command_line.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "support/program_texts.h"

namespace pol {
namespace {

using ::pol::testing::cat;
using ::pol::testing::kUnknownArgumentEnd;
using ::pol::testing::kUnknownArgumentStart;
using ::pol::testing::kVersionLineStart;

// The number comes from the POL_STOCK_VERSION macro, so the expected line follows the version of
// the build without an edit here.
const std::string kVersionLine =
    cat(kVersionLineStart, POL_STOCK_VERSION, "\n");

// The argument goes between the two fixed parts as it is, with no escaping. An empty argument
// leaves the two parts side by side.
std::string refusal_of(std::string_view argument) {
  return cat(kUnknownArgumentStart, argument, kUnknownArgumentEnd);
}

// The list holds the arguments alone, without the program's name, so an empty one stands for a
// bare start.
command_line_answer answer_to(const std::vector<const char*>& arguments) {
  return answer_command_line(arguments);
}

// ---------------------------------------------------------------------------
// Arguments that are refused: the first one that does not fit is named on
// standard error, nothing goes to standard output, and the status is 2.

struct refused_case {
  const char* name;
  std::vector<const char*> arguments;
  std::string_view named;
};

// googletest finds this by the type's namespace and prints the case's name in its messages instead
// of the struct's raw bytes.
void PrintTo(const refused_case& c, std::ostream* os) { *os << c.name; }

// An option is taken only when it stands alone, so with several arguments the named one is the
// first that breaks this: "list" before "--help" is named itself, while "--help" followed by
// "--version" names "--version". The names become parts of test names, so they must be unique and
// hold only letters, digits and underscores.
const refused_case kRefusedCases[] = {
    {"a_word", {"list"}, "list"},
    {"empty", {""}, ""},
    {"short_help", {"-h"}, "-h"},
    {"short_version", {"-v"}, "-v"},
    {"help_in_capitals", {"--HELP"}, "--HELP"},
    {"help_with_a_value", {"--help=all"}, "--help=all"},
    {"help_cut_short", {"--hel"}, "--hel"},
    {"version_with_a_blank_behind", {"--version "}, "--version "},
    {"end_of_options", {"--"}, "--"},
    {"a_lone_dash", {"-"}, "-"},
    {"a_file_name", {"data.txt"}, "data.txt"},
    {"blanks_and_quotes_as_given", {"it's a name"}, "it's a name"},
    {"bytes_as_given", {"\xB9\xFF"}, "\xB9\xFF"},
    {"a_word_before_help", {"list", "--help"}, "list"},
    {"a_word_behind_help", {"--help", "list"}, "list"},
    {"a_word_behind_version", {"--version", "x"}, "x"},
    {"two_options", {"--help", "--version"}, "--version"},
    {"help_twice", {"--help", "--help"}, "--help"},
    {"the_second_of_three", {"--version", "a", "b"}, "a"},
};

class refused_arguments : public ::testing::TestWithParam<refused_case> {};

TEST_P(refused_arguments, name_the_argument_on_standard_error) {
  const refused_case& c = GetParam();
  const command_line_answer answer = answer_to(c.arguments);
  EXPECT_FALSE(answer.runs_menu);
  EXPECT_EQ(answer.output, "");
  EXPECT_EQ(answer.errors, refusal_of(c.named));
  EXPECT_EQ(answer.status, 2);
}

INSTANTIATE_TEST_SUITE_P(
    command_line, refused_arguments, ::testing::ValuesIn(kRefusedCases),
    [](const ::testing::TestParamInfo<refused_case>& info) {
      return std::string(info.param.name);
    });

// ---------------------------------------------------------------------------
// The arguments that are taken.

TEST(command_line, no_argument_runs_the_menu_and_says_nothing) {
  const command_line_answer answer = answer_to({});
  EXPECT_TRUE(answer.runs_menu);
  EXPECT_EQ(answer.output, "");
  EXPECT_EQ(answer.errors, "");
}

TEST(command_line, version_gives_the_version_of_the_build) {
  const command_line_answer answer = answer_to({"--version"});
  EXPECT_FALSE(answer.runs_menu);
  EXPECT_EQ(answer.output, kVersionLine);
  EXPECT_EQ(answer.errors, "");
  EXPECT_EQ(answer.status, 0);
}

TEST(command_line, help_gives_a_usage_that_names_the_options_and_the_manual) {
  const command_line_answer answer = answer_to({"--help"});
  EXPECT_FALSE(answer.runs_menu);
  EXPECT_EQ(answer.errors, "");
  EXPECT_EQ(answer.status, 0);
  const std::string& usage = answer.output;
  // The blank behind the name matters: a longer name that merely begins with pol-stock would not
  // pass.
  EXPECT_TRUE(usage.starts_with("pol-stock ")) << usage;
  EXPECT_TRUE(usage.ends_with(".\n")) << usage;
  // Each part is searched for on its own, so their order is free. The two blanks before an option
  // match its line in the list and not the usage line, where "[" or a single blank stands before
  // it.
  for (const std::string_view part :
       {"Usage: pol-stock [--help | --version]\n", "  --help ", "  --version ",
        "menu", "data.txt in the current folder", "man pol-stock",
        "readme.txt"}) {
    EXPECT_NE(usage.find(part), std::string::npos) << part << " in:\n" << usage;
  }
  // Written as it is to any console: ASCII, no tab, and lines that fit 80
  // columns.
  std::istringstream lines(usage);
  // getline takes the line feed away, so the check below does not meet it; a carriage return would
  // stay in the line and fail.
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(line.size(), 79u) << line;
    for (const char c : line) {
      // Where char is signed, a byte from 0x80 up is negative and fails the first half; where it
      // is unsigned, it fails the second. The casts print 0xB9 as 185 and not as -71.
      EXPECT_TRUE(c >= ' ' && c <= '~')
          << "byte " << static_cast<int>(static_cast<unsigned char>(c))
          << " in " << line;
    }
  }
}

// ---------------------------------------------------------------------------
// Writing the answer.

// A stream buffer that takes nothing, as a full disk or a closed standard
// output.
class refusing_buffer final : public std::streambuf {
 protected:
  // No put area is set, so each single character ends up here, and the stream turns eof into its
  // bad state. A flush alone still succeeds, because sync is not overridden: only writing text
  // shows the failure.
  int_type overflow(int_type) override { return traits_type::eof(); }
  std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

TEST(command_line, each_answer_goes_to_its_stream_with_its_status) {
  for (const std::vector<const char*>& arguments :
       {std::vector<const char*>{"--version"},
        std::vector<const char*>{"--help"},
        std::vector<const char*>{"--helps"}}) {
    // "--helps" is refused, so it fills the error text, while the two options fill the output.
    const command_line_answer answer = answer_to(arguments);
    std::ostringstream out;
    std::ostringstream errors;
    EXPECT_EQ(write_answer(answer, out, errors), answer.status) << arguments[0];
    EXPECT_EQ(out.str(), answer.output) << arguments[0];
    EXPECT_EQ(errors.str(), answer.errors) << arguments[0];
  }
}

TEST(command_line, an_answer_that_cannot_be_written_ends_with_status_1) {
  for (const char* option : {"--version", "--help"}) {
    refusing_buffer refusing;
    std::ostream out(&refusing);
    std::ostringstream errors;
    // Both options carry status 0 in their answer; the failed write turns it into 1, and nothing
    // is reported on standard error.
    EXPECT_EQ(write_answer(answer_to({option}), out, errors), 1) << option;
    EXPECT_EQ(errors.str(), "") << option;
  }
}

TEST(command_line, a_refusal_keeps_its_status_where_standard_error_fails) {
  refusing_buffer refusing;
  std::ostream errors(&refusing);
  std::ostringstream out;
  // The refusal has no text for standard output, and losing its error text must not turn the 2
  // into a 1.
  EXPECT_EQ(write_answer(answer_to({"-x"}), out, errors), 2);
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace pol
