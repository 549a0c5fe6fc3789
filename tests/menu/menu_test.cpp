// The menu loop run in-process over a console that reads given bytes: the
// whole dialogue, byte for byte, for the choices that run nothing, for each
// command's choice, and for the end of the input.
#include "menu/menu.h"

#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

#include "support/program_texts.h"
#include "support/record_text.h"
#include "support/test_folder.h"

namespace pol {
namespace {

using ::pol::testing::cat;
using ::pol::testing::file_exists;
using ::pol::testing::in_test_folder;
using ::pol::testing::kAddDialogue;
using ::pol::testing::kAddVolumeHeader;
using ::pol::testing::kAddVolumePrompt;
using ::pol::testing::kChanged;
using ::pol::testing::kChangeHeader;
using ::pol::testing::kDeleted;
using ::pol::testing::kNewNamePrompt;
using ::pol::testing::kNewPricePrompt;
using ::pol::testing::kNumberPrompt;
using ::pol::testing::kPause;
using ::pol::testing::kSubtractVolumeHeader;
using ::pol::testing::kSubtractVolumePrompt;
using ::pol::testing::kUnsignedHint;
using ::pol::testing::kVolumeAdded;
using ::pol::testing::kVolumeShort;
using ::pol::testing::kVolumeSubtracted;
using ::pol::testing::read_file;
using ::pol::testing::record_text;
using ::pol::testing::records_text;
using ::pol::testing::unknown_menu_choice;
using ::pol::testing::write_file;

using ::pol::testing::kMenu;

std::string menus(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text.append(kMenu);
  return text;
}

struct menu_run {
  int status;
  std::string output;
  std::string rest;  // the input the menu left unread
};

menu_run run_menu_over(std::string_view input) {
  std::istringstream in{std::string(input)};
  std::ostringstream out;
  console con(in, out, false, false);
  const int status = run_menu(con);
  return {status, out.str(),
          std::string(std::istreambuf_iterator<char>(in),
                      std::istreambuf_iterator<char>())};
}

// ---------------------------------------------------------------------------
// Choices that run no command: the menu is shown again, nothing else is
// written, and data.txt is never touched.

struct idle_case {
  const char* name;
  std::string input;
  int menus_shown;
  std::string_view rest;
};

void PrintTo(const idle_case& c, std::ostream* os) { *os << c.name; }

// A choice the menu does not offer.
const std::string kUnknown = unknown_menu_choice();

const idle_case kIdleCases[] = {
    {"zero_ends_at_once", "0\n", 1, "\n"},
    {"zero_reads_nothing_after_it", "0\n1\nDiesel fuel\n45\n", 1,
     "\n1\nDiesel fuel\n45\n"},
    {"one_past_the_last_choice", kUnknown + "\n0\n", 2, "\n"},
    {"one_hundred", "100\n0\n", 2, "\n"},
    {"minus_one", "-1\n0\n", 2, "\n"},
    {"word", "abc\n0\n", 2, "\n"},
    {"too_large", "99999999999\n0\n", 2, "\n"},
    {"word_discards_the_choice_behind_it", "abc 1\n0\n", 2, "\n"},
    {"too_large_discards_the_choice_behind_it", "2147483648 1\n0\n", 2, "\n"},
    {"choices_typed_ahead", kUnknown + " 100 -1 0\n", 4, "\n"},
    // A choice is one word: with anything behind its digits its line is
    // discarded, a choice typed ahead on it included.
    {"letters_behind_a_choice", "3abc\n0\n", 2, "\n"},
    {"letter_behind_a_choice_discards_its_line", "2x 1\n0\n", 2, "\n"},
    {"decimal_point", "1.5\n0\n", 2, "\n"},
    {"minus_behind_a_choice", "4-\n0\n", 2, "\n"},
    {"cr_lf_lines", kUnknown + "\r\n2x\r\n0\r\n", 3, "\r\n"},
    {"empty_lines_do_not_redraw", "\n\n\n  \n0\n", 1, "\n"},
    {"end_of_input", "", 1, ""},
    {"end_after_empty_lines", "\n\n", 1, ""},
    {"end_after_an_unknown_choice", kUnknown + "\n", 2, ""},
    {"end_right_behind_a_choice", kUnknown, 2, ""},
    {"end_inside_a_word", kUnknown + "\nabc", 2, ""},
};

class menu_idle : public in_test_folder,
                  public ::testing::WithParamInterface<idle_case> {};

TEST_P(menu_idle, shows_the_menu_again_and_nothing_else) {
  const idle_case& c = GetParam();
  const menu_run run = run_menu_over(c.input);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, menus(c.menus_shown));
  EXPECT_EQ(run.rest, c.rest);
  EXPECT_FALSE(file_exists("data.txt"));
  EXPECT_FALSE(file_exists("temp.txt"));
}

INSTANTIATE_TEST_SUITE_P(console, menu_idle, ::testing::ValuesIn(kIdleCases),
                         [](const ::testing::TestParamInfo<idle_case>& info) {
                           return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// Each choice runs its command: the output is the menu, the command's
// dialogue and, unless the input ended inside the command, the menu again
// for the closing 0.

const std::string kTwoRecords = records_text({
    {"1", "1", "45", "1000", "Diesel fuel"},
    {"12", "0", "120", "40", "Motor oil"},
});

struct dispatch_case {
  const char* name;
  std::string_view input;
  std::string command_output;
  std::optional<std::string> data_after;
  bool ends_in_command = false;
};

void PrintTo(const dispatch_case& c, std::ostream* os) { *os << c.name; }

const dispatch_case kDispatchCases[] = {
    {"one_adds", "1\n0\nGrease\n80\n0\n", cat(kAddDialogue),
     records_text({
         {"1", "1", "45", "1000", "Diesel fuel"},
         {"12", "0", "120", "40", "Motor oil"},
         {"13", "0", "80", "0", "Grease"},
     })},
    {"zero_one_adds", "01 0 Grease\n80\n0\n", cat(kAddDialogue),
     records_text({
         {"1", "1", "45", "1000", "Diesel fuel"},
         {"12", "0", "120", "40", "Motor oil"},
         {"13", "0", "80", "0", " Grease"},
     })},
    {"plus_one_adds", "+1\n0\nGrease\n80\n0\n", cat(kAddDialogue),
     records_text({
         {"1", "1", "45", "1000", "Diesel fuel"},
         {"12", "0", "120", "40", "Motor oil"},
         {"13", "0", "80", "0", "Grease"},
     })},
    {"blanks_then_one_adds", "   1\n0\nGrease\n80\n0\n", cat(kAddDialogue),
     records_text({
         {"1", "1", "45", "1000", "Diesel fuel"},
         {"12", "0", "120", "40", "Motor oil"},
         {"13", "0", "80", "0", "Grease"},
     })},
    {"two_lists", "2\n0\n",
     cat("POL \xB9"
         "1.\tDiesel fuel \tFuel.\tPrice: 45.\tVolume: 1000\nPOL \xB9"
         "12.\tMotor oil \tLubricant.\tPrice: 120.\tVolume: 40\n",
         kPause),
     kTwoRecords},
    // 3 and 12 typed on one line: the number prompt takes the 12 at once.
    {"three_changes_typed_ahead_number", "3 12\nKerosene\n60\n0\n",
     cat(kNumberPrompt, kChangeHeader, "12\n", kNewNamePrompt, kNewPricePrompt,
         kChanged, kPause),
     records_text({
         {"1", "1", "45", "1000", "Diesel fuel "},
         {"12", "0", "60", "40", "Kerosene"},
     })},
    {"four_deletes_at_once", "4 1\n0\n", cat(kNumberPrompt, kDeleted, kPause),
     record_text({"12", "0", "120", "40", "Motor oil "})},
    // Lines ended by CR LF, as a script written on Windows has them: the
    // name comes from its own line, without the CR.
    {"one_adds_from_cr_lf_lines", "1\r\n0\r\nGrease\r\n80\r\n0\r\n",
     cat(kAddDialogue),
     records_text({
         {"1", "1", "45", "1000", "Diesel fuel"},
         {"12", "0", "120", "40", "Motor oil"},
         {"13", "0", "80", "0", "Grease"},
     })},
    {"three_changes_from_cr_lf_lines", "3 12\r\nKerosene\r\n60\r\n0\r\n",
     cat(kNumberPrompt, kChangeHeader, "12\n", kNewNamePrompt, kNewPricePrompt,
         kChanged, kPause),
     records_text({
         {"1", "1", "45", "1000", "Diesel fuel "},
         {"12", "0", "60", "40", "Kerosene"},
     })},
    // A record number or an amount with anything behind its digits is
    // refused whole and asked again.
    {"four_refuses_a_record_number_with_letters_behind", "4 12abc\n1\n0\n",
     cat(kNumberPrompt, kUnsignedHint, kNumberPrompt, kDeleted, kPause),
     record_text({"12", "0", "120", "40", "Motor oil "})},
    {"five_refuses_an_amount_with_a_thousands_separator",
     "5\n12\n1,000\n10\n0\n",
     cat(kNumberPrompt, kAddVolumeHeader, "12\n", kAddVolumePrompt,
         kUnsignedHint, kAddVolumePrompt, kVolumeAdded, kPause),
     records_text({
         {"1", "1", "45", "1000", "Diesel fuel "},
         {"12", "0", "120", "50", "Motor oil "},
     })},
    {"five_adds_volume", "5\n12\n10\n0\n",
     cat(kNumberPrompt, kAddVolumeHeader, "12\n", kAddVolumePrompt,
         kVolumeAdded, kPause),
     records_text({
         {"1", "1", "45", "1000", "Diesel fuel "},
         {"12", "0", "120", "50", "Motor oil "},
     })},
    {"six_subtracts_volume", "6\n12\n10\n0\n",
     cat(kNumberPrompt, kSubtractVolumeHeader, "12\n", kSubtractVolumePrompt,
         kVolumeSubtracted, kPause),
     records_text({
         {"1", "1", "45", "1000", "Diesel fuel "},
         {"12", "0", "120", "30", "Motor oil "},
     })},

    // The input ends inside a command: the program ends there, writes
    // nothing more and changes nothing.
    {"end_inside_add", "1\n0\nGrease\n", cat(kAddDialogue), kTwoRecords, true},
    {"end_inside_change", "3\n12\nKerosene\n",
     cat(kNumberPrompt, kChangeHeader, "12\n", kNewNamePrompt, kNewPricePrompt),
     kTwoRecords, true},
    {"end_inside_delete", "4\n", cat(kNumberPrompt), kTwoRecords, true},
    {"end_inside_add_volume", "5\n12\n",
     cat(kNumberPrompt, kAddVolumeHeader, "12\n", kAddVolumePrompt),
     kTwoRecords, true},
    {"end_inside_subtract_volume", "6 12\n-10\n",
     cat(kNumberPrompt, kSubtractVolumeHeader, "12\n", kSubtractVolumePrompt,
         kUnsignedHint, kSubtractVolumePrompt),
     kTwoRecords, true},
};

class menu_dispatch : public in_test_folder,
                      public ::testing::WithParamInterface<dispatch_case> {};

TEST_P(menu_dispatch, runs_the_chosen_command) {
  const dispatch_case& c = GetParam();
  write_file("data.txt", kTwoRecords);
  const menu_run run = run_menu_over(c.input);
  EXPECT_EQ(run.status, 0);
  std::string expected(kMenu);
  expected.append(c.command_output);
  if (!c.ends_in_command) expected.append(kMenu);
  EXPECT_EQ(run.output, expected);
  EXPECT_EQ(read_file("data.txt"), c.data_after);
  EXPECT_FALSE(file_exists("temp.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    console, menu_dispatch, ::testing::ValuesIn(kDispatchCases),
    [](const ::testing::TestParamInfo<dispatch_case>& info) {
      return std::string(info.param.name);
    });

// After a command the menu comes back for the next choice: a session of
// several commands in a row.
class menu_session : public in_test_folder {};

TEST_F(menu_session, runs_commands_one_after_another) {
  const menu_run run = run_menu_over(
      "1\n1\nDiesel fuel\n45\n"
      "5\n1\n1000\n"
      "6\n1\n1001\n"
      "2\n"
      "0\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output,
            cat(kMenu, kAddDialogue, kMenu, kNumberPrompt, kAddVolumeHeader,
                "1\n", kAddVolumePrompt, kVolumeAdded, kPause, kMenu,
                kNumberPrompt, kSubtractVolumeHeader, "1\n",
                kSubtractVolumePrompt, kVolumeShort, kPause, kMenu,
                "POL \xB9"
                "1.\tDiesel fuel \tFuel.\tPrice: 45.\tVolume: 1000\n",
                kPause, kMenu));
  EXPECT_EQ(read_file("data.txt"),
            record_text({"1", "1", "45", "1000", "Diesel fuel "}));
  EXPECT_FALSE(file_exists("temp.txt"));
}

}  // namespace
}  // namespace pol
