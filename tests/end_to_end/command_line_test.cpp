// The built program started with arguments: --help and --version answer on
// standard output and end, an unknown argument is refused on standard
// error; none of them runs the menu or touches a file of the folder, an
// empty one or one that holds a store.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/program_texts.h"
#include "support/record_text.h"
#include "support/run_program.h"
#include "support/terminal_session.h"
#include "support/test_folder.h"

namespace pol::testing {
namespace {

const std::string kStore =
    record_text(written_words(1, true, 45, 1000, "Diesel fuel"));

// Typed at the menu, this adds a record and exits: a program that ran its
// menu would leave data.txt and data.txt.lock behind it.
constexpr char kAddThenExit[] = "1\n1\nKerosene\n60\n0\n";

// The result is a set because directory_iterator gives entries in no fixed order. It leaves out
// "." and "..", so an empty folder compares equal to an empty set.
std::set<std::string> names_in_folder() {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Rows leave the trailing fields at their defaults. With both answers_ flags false, standard
// output must be empty. A null refused means standard error must be empty too, while "" means that
// an empty argument was refused.
struct argument_case {
  const char* name;
  std::vector<std::string> arguments;
  int status;
  bool answers_version = false;
  bool answers_help = false;
  const char* refused = nullptr;  // the argument named on standard error
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// argument_case; without it a failing case would be printed as raw bytes.
void PrintTo(const argument_case& c, std::ostream* os) { *os << c.name; }

// The last row shows that a valid first argument does not save the run: --version --help must end
// with status 2, print nothing on standard output and name --help, the second argument.
const argument_case kArgumentCases[] = {
    {"version", {"--version"}, 0, true},
    {"help", {"--help"}, 0, false, true},
    {"unknown", {"--list"}, 2, false, false, "--list"},
    {"empty", {""}, 2, false, false, ""},
    {"a_blank_inside", {"data txt"}, 2, false, false, "data txt"},
    {"a_second_argument", {"--version", "--help"}, 2, false, false, "--help"},
};

class program_arguments : public in_test_folder,
                          public ::testing::WithParamInterface<argument_case> {
 protected:
  // Shared by both parameterized tests. It uses EXPECT rather than ASSERT, so one mismatch does
  // not hide the others, and the caller's checks of the folder still run.
  void check_answer(const run_result& result) const {
    const argument_case& c = GetParam();
    EXPECT_EQ(result.exit_status, c.status);
    if (c.answers_version) {
      EXPECT_EQ(as_compared(result.output),
                cat(kVersionLineStart, POL_STOCK_VERSION, "\n"));
    } else if (c.answers_help) {
      // The help text is checked by its start and a few words it must hold, so its wording may
      // change without breaking the test. Finding kMenu in it would mean that the menu ran.
      const std::string usage = as_compared(result.output);
      EXPECT_TRUE(usage.starts_with("pol-stock ")) << usage;
      EXPECT_NE(usage.find("--version"), std::string::npos) << usage;
      EXPECT_NE(usage.find("data.txt"), std::string::npos) << usage;
      EXPECT_EQ(usage.find(kMenu), std::string::npos) << usage;
    } else {
      EXPECT_EQ(result.output, "");
    }
    // The null test comes first because "" is a real refused argument: that case expects the full
    // message around an empty name.
    EXPECT_EQ(as_compared(result.errors),
              c.refused == nullptr
                  ? std::string()
                  : cat(kUnknownArgumentStart, c.refused, kUnknownArgumentEnd));
  }

  run_result run_with_arguments() const {
    run_options options;
    options.arguments = GetParam().arguments;
    options.errors_caught = true;
    return run_program(kAddThenExit, options);
  }
};

TEST_P(program_arguments, in_an_empty_folder_make_no_file) {
  check_answer(run_with_arguments());
  EXPECT_EQ(names_in_folder(), std::set<std::string>{});
}

TEST_P(program_arguments, leave_a_store_as_it_is) {
  write_file("data.txt", kStore);
  struct stat before {};
  ASSERT_EQ(stat("data.txt", &before), 0);
  check_answer(run_with_arguments());
  struct stat after {};
  ASSERT_EQ(stat("data.txt", &after), 0);
  EXPECT_EQ(read_file("data.txt"), kStore);
  // Equal bytes alone would not show a store replaced by an identical copy. That gives another
  // inode, while a rewrite in place moves the modification time, compared to the nanosecond since
  // a run may end within the same second.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(names_in_folder(), std::set<std::string>{"data.txt"});
}

// The case name becomes part of the test name, as in
// command_line/program_arguments.leave_a_store_as_it_is/version, so each must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    command_line, program_arguments, ::testing::ValuesIn(kArgumentCases),
    [](const ::testing::TestParamInfo<argument_case>& info) {
      return std::string(info.param.name);
    });

class answer_not_written : public in_test_folder {};

TEST_F(answer_not_written, to_a_full_disk_ends_with_status_1) {
  // Writes to /dev/full fail with "no space left", which gives a full disk without filling one.
  if (!std::filesystem::exists("/dev/full")) {
    GTEST_SKIP() << "this system has no /dev/full";
  }
  for (const char* option : {"--version", "--help"}) {
    run_options options;
    options.arguments = {option};
    options.errors_caught = true;
    options.output_fails = true;
    const run_result result = run_program("", options);
    EXPECT_EQ(result.exit_status, 1) << option;
    EXPECT_EQ(result.errors, "") << option;
  }
  EXPECT_EQ(names_in_folder(), std::set<std::string>{});
}

// On a terminal an answer is the only thing shown: no screen is cleared,
// and the terminal's settings stay as they were.
class answer_on_a_terminal : public in_test_folder {};

TEST_F(answer_on_a_terminal,
       shows_nothing_else_and_leaves_the_terminal_as_it_was) {
  if (tested_program().is_windows_build) {
    GTEST_SKIP() << "wine hosts the console on the terminal and draws it with "
                    "sequences of its own";
  }
  for (const char* option : {"--version", "--help"}) {
    terminal_options options;
    options.tested_program = true;
    terminal_session session(options, {option});
    ASSERT_TRUE(session.started());
    const std::optional<int> status = session.wait_for_end();
    ASSERT_TRUE(status.has_value()) << option;
    // The value is a raw wait status: WEXITSTATUS means something only after WIFEXITED holds, and
    // a program killed by a signal fails here.
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << option;
    const std::string& shown = session.shown();
    // Terminal control sequences, such as the one that clears the screen, begin with the escape
    // character.
    EXPECT_EQ(shown.find('\x1b'), std::string::npos) << option << ": " << shown;
    EXPECT_TRUE(shown.starts_with(kVersionLineStart))
        << option << ": " << shown;
    // The string_view makes this compare characters; two plain char pointers would compare
    // addresses.
    if (option == std::string_view("--version")) {
      // The terminal turns the program's "\n" into "\r\n" on output, unlike the captured output
      // that check_answer compares.
      EXPECT_EQ(shown, cat(kVersionLineStart, POL_STOCK_VERSION, "\r\n"));
    }
    EXPECT_TRUE(
        same_terminal_settings(session.settings_before(), session.settings()))
        << option;
  }
  EXPECT_EQ(names_in_folder(), std::set<std::string>{});
}

}  // namespace
}  // namespace pol::testing
