// The add and list commands, each dialogue with data.txt before and after.
#include <string>
#include <string_view>

#include "commands/dialogue.h"
#include "support/fixtures.h"
#include "support/record_text.h"

namespace pol::testing {
namespace {

// The last record ends before its terminator; it begins on line 5.
const std::string kCutShortAtLine5 =
    record_text({"1", "1", "45", "1000", "Diesel fuel"}) + "\n  " +
    number_line({"2", "0", "120", "0"}) + "\nMotor oil\n";

const std::string kLargestNumber =
    record_text({"4294967295", "1", "45", "0", "Diesel fuel"});

const dialogue_case kAddCases[] = {
    // Numbering.
    {.name = "first_record_creates_data_file_with_number_1",
     .run = command::add,
     .input = "1\nDiesel fuel\n45\n",
     .data_before = std::nullopt,
     .output = cat(kAddDialogue),
     .data_after = record_text({"1", "1", "45", "0", "Diesel fuel"})},
    {.name = "empty_data_file_gives_number_1",
     .run = command::add,
     .input = "0\nMotor oil\n120\n",
     .data_before = "",
     .output = cat(kAddDialogue),
     .data_after = record_text({"1", "0", "120", "0", "Motor oil"})},
    {.name = "white_space_only_data_file_gives_number_1",
     .run = command::add,
     .input = "0\nMotor oil\n120\n",
     .data_before = "\n  \n",
     .output = cat(kAddDialogue),
     .data_after = "\n  \n" + record_text({"1", "0", "120", "0", "Motor oil"})},
    {.name = "after_three_records_gets_4_at_the_end",
     .run = command::add,
     .input = "0\nGrease\n80\n",
     .data_before = kThreeRecords,
     .output = cat(kAddDialogue),
     .data_after = records_text({
         {"1", "1", "45", "1000", "Diesel fuel"},
         {"2", "0", "120", "0", "Motor oil"},
         {"3", "1", "52", "300", "Petrol 95"},
         {"4", "0", "80", "0", "Grease"},
     })},
    // Record 1 was deleted: counting the records would give 3 again.
    {.name = "after_a_deletion_never_repeats_a_stored_number",
     .run = command::add,
     .input = "0\nGrease\n80\n",
     .data_before = records_text({
         {"2", "0", "120", "0", "Motor oil"},
         {"3", "1", "52", "300", "Petrol 95"},
     }),
     .output = cat(kAddDialogue),
     .data_after = records_text({
         {"2", "0", "120", "0", "Motor oil"},
         {"3", "1", "52", "300", "Petrol 95"},
         {"4", "0", "80", "0", "Grease"},
     })},
    {.name = "largest_number_counts_not_the_last",
     .run = command::add,
     .input = "0\nGrease\n80\n",
     .data_before = records_text({
         {"9", "0", "120", "0", "Motor oil"},
         {"4", "1", "52", "300", "Petrol 95"},
     }),
     .output = cat(kAddDialogue),
     .data_after = records_text({
         {"9", "0", "120", "0", "Motor oil"},
         {"4", "1", "52", "300", "Petrol 95"},
         {"10", "0", "80", "0", "Grease"},
     })},
    {.name = "last_free_number_is_given",
     .run = command::add,
     .input = "0\nGrease\n80\n",
     .data_before = record_text({"4294967294", "1", "45", "0", "Diesel fuel"}),
     .output = cat(kAddDialogue),
     .data_after = records_text({
         {"4294967294", "1", "45", "0", "Diesel fuel"},
         {"4294967295", "0", "80", "0", "Grease"},
     })},
    {.name = "terminator_at_the_end_of_file_gets_its_line_break",
     .run = command::add,
     .input = "0\nGrease\n80\n",
     .data_before =
         number_line({"1", "1", "45", "1000"}) + "\nDiesel fuel\n<br/>",
     .output = cat(kAddDialogue),
     .data_after = records_text({
         {"1", "1", "45", "1000", "Diesel fuel"},
         {"2", "0", "80", "0", "Grease"},
     })},

    // The answers.
    {.name = "rest_of_the_flag_line_is_the_name",
     .run = command::add,
     .input = "1 Motor oil\n120\n",
     .data_before = std::nullopt,
     .output = cat(kAddDialogue),
     .data_after = record_text({"1", "1", "120", "0", " Motor oil"})},
    {.name = "empty_lines_before_the_name_are_skipped",
     .run = command::add,
     .input = "0\n\n\nGrease\n80\n",
     .data_before = std::nullopt,
     .output = cat(kAddDialogue),
     .data_after = record_text({"1", "0", "80", "0", "Grease"})},
    {.name = "name_is_stored_as_typed",
     .run = command::add,
     .input = "1\n  Diesel   fuel \n45\n",
     .data_before = std::nullopt,
     .output = cat(kAddDialogue),
     .data_after = record_text({"1", "1", "45", "0", "  Diesel   fuel "})},
    {.name = "price_with_plus_and_leading_zeros",
     .run = command::add,
     .input = "1\nDiesel fuel\n+0045\n",
     .data_before = std::nullopt,
     .output = cat(kAddDialogue),
     .data_after = record_text({"1", "1", "45", "0", "Diesel fuel"})},
    {.name = "refused_answers_are_asked_again",
     .run = command::add,
     .input = "2\n1\nDiesel <fuel\nDiesel fuel\n-45\n45\n",
     .data_before = std::nullopt,
     .output =
         cat(kAddHeader, kFlagPrompt, kFlagHint, kFlagPrompt, kNamePrompt,
             kNameHint, kNamePrompt, kPricePrompt, kUnsignedHint, kPricePrompt),
     .data_after = record_text({"1", "1", "45", "0", "Diesel fuel"})},
    {.name = "angle_inside_a_word_is_a_name",
     .run = command::add,
     .input = "0\nOil<5>\n80\n",
     .data_before = std::nullopt,
     .output = cat(kAddDialogue),
     .data_after = record_text({"1", "0", "80", "0", "Oil<5>"})},

    // What stops an add: each says why, pauses and leaves data.txt alone.
    {.name = "damaged_data_file",
     .run = command::add,
     .input = "0\nGrease\n80\n",
     .data_before = kDamagedAtLine4,
     .output = cat(kAddDialogue, kDamagedAtLine, "4", kNotAdded, kPause),
     .data_after = kDamagedAtLine4},
    {.name = "last_record_cut_short",
     .run = command::add,
     .input = "0\nGrease\n80\n",
     .data_before = kCutShortAtLine5,
     .output = cat(kAddDialogue, kDamagedAtLine, "5", kNotAdded, kPause),
     .data_after = kCutShortAtLine5},
    {.name = "data_file_is_a_folder",
     .run = command::add,
     .input = "0\nGrease\n80\n",
     .data_before = std::nullopt,
     .output = cat(kAddDialogue, kDataUnreadable, kNotAdded, kPause),
     .data_after = std::nullopt,
     .folder = folder_in_place::of_data_file},
    {.name = "numbers_exhausted",
     .run = command::add,
     .input = "0\nGrease\n80\n",
     .data_before = kLargestNumber,
     .output = cat(kAddDialogue, kNumbersExhausted, kNotAdded, kPause),
     .data_after = kLargestNumber},

    // The input ends before the last answer: nothing is added.
    {.name = "end_at_the_flag",
     .run = command::add,
     .input = "",
     .data_before = kThreeRecords,
     .output = cat(kAddHeader, kFlagPrompt),
     .data_after = kThreeRecords,
     .ends_input = true},
    {.name = "end_at_the_name",
     .run = command::add,
     .input = "1\n\n",
     .data_before = kThreeRecords,
     .output = cat(kAddHeader, kFlagPrompt, kNamePrompt),
     .data_after = kThreeRecords,
     .ends_input = true},
    {.name = "end_at_the_price",
     .run = command::add,
     .input = "1\nDiesel fuel\n",
     .data_before = kThreeRecords,
     .output = cat(kAddDialogue),
     .data_after = kThreeRecords,
     .ends_input = true},
    {.name = "end_after_a_refused_price",
     .run = command::add,
     .input = "1\nDiesel fuel\n-45\n",
     .data_before = kThreeRecords,
     .output = cat(kAddDialogue, kUnsignedHint, kPricePrompt),
     .data_after = kThreeRecords,
     .ends_input = true},
    {.name = "end_at_the_price_creates_no_data_file",
     .run = command::add,
     .input = "1 Diesel fuel",
     .data_before = std::nullopt,
     .output = cat(kAddDialogue),
     .data_after = std::nullopt,
     .ends_input = true},
};

const dialogue_case kListCases[] = {
    {.name = "records_in_file_order",
     .run = command::list,
     .input = "",
     .data_before = kThreeRecords,
     .output =
         cat("POL \xB9"
             "1.\tDiesel fuel \tFuel.\tPrice: 45.\tVolume: 1000\nPOL \xB9"
             "2.\tMotor oil \tLubricant.\tPrice: 120.\tVolume: 0\nPOL \xB9"
             "3.\tPetrol 95 \tFuel.\tPrice: 52.\tVolume: 300\n",
             kPause),
     .data_after = kThreeRecords},
    {.name = "name_as_read_with_single_blanks",
     .run = command::list,
     .input = "",
     .data_before =
         record_text({"7", "0", "4294967295", "4294967295", "  Motor \t  oil"}),
     .output = cat(
         "POL \xB9"
         "7.\tMotor oil \tLubricant.\tPrice: 4294967295.\tVolume: 4294967295\n",
         kPause),
     .data_after = record_text(
         {"7", "0", "4294967295", "4294967295", "  Motor \t  oil"})},
    {.name = "no_data_file",
     .run = command::list,
     .input = "",
     .data_before = std::nullopt,
     .output = cat(kPause),
     .data_after = std::nullopt},
    {.name = "empty_data_file",
     .run = command::list,
     .input = "",
     .data_before = "",
     .output = cat(kPause),
     .data_after = ""},
    {.name = "damaged_data_file_shows_the_records_before",
     .run = command::list,
     .input = "",
     .data_before = kDamagedAtLine4,
     .output = cat("POL \xB9"
                   "1.\tDiesel fuel \tFuel.\tPrice: 45.\tVolume: 1000\n",
                   kDamagedAtLine, "4", kRestNotListed, kPause),
     .data_after = kDamagedAtLine4},
    {.name = "last_record_cut_short",
     .run = command::list,
     .input = "",
     .data_before = kCutShortAtLine5,
     .output = cat("POL \xB9"
                   "1.\tDiesel fuel \tFuel.\tPrice: 45.\tVolume: 1000\n",
                   kDamagedAtLine, "5", kRestNotListed, kPause),
     .data_after = kCutShortAtLine5},
    {.name = "data_file_is_a_folder",
     .run = command::list,
     .input = "",
     .data_before = std::nullopt,
     .output = cat(kDataUnreadable, ".\n", kPause),
     .data_after = std::nullopt,
     .folder = folder_in_place::of_data_file},
};

// Adds nothing to dialogue_test. GoogleTest ties a table to its tests by the name of the fixture
// class, so add needs a class of its own; if both commands used one class, every row of both
// tables would run under both test bodies.
class add_dialogue : public dialogue_test {};

// Runs once for each row of kAddCases. The row is not passed here; check_dialogue, inherited from
// the fixture, has to get it as the test's parameter. In the rows that add a record, data_after
// begins with all of data_before, which is what appending means here.
TEST_P(add_dialogue, writes_its_bytes_and_appends) { check_dialogue(); }

// dialogue_name supplies the last part of each test's name. GoogleTest accepts only letters,
// digits and underscores there and refuses a repeat within one suite, so a new row needs a name of
// that form that no other row of kAddCases has.
INSTANTIATE_TEST_SUITE_P(commands, add_dialogue, ::testing::ValuesIn(kAddCases),
                         dialogue_name);

// Keeps the list rows apart from the add rows. Names such as last_record_cut_short and
// data_file_is_a_folder stand in both tables and do not clash, because each suite has its own
// name.
class list_dialogue : public dialogue_test {};

// Every row of kListCases has the same value in data_before and data_after, including
// std::nullopt, so listing must neither create a missing data.txt nor tidy the spacing of one that
// exists.
TEST_P(list_dialogue, writes_its_bytes_and_changes_nothing) {
  // The body is the same as for add; what differs between the two commands, including which one
  // runs, lies in the rows.
  check_dialogue();
}

// A row added to kListCases becomes a test of its own without any change here, and a failure is
// reported under that row's name.
INSTANTIATE_TEST_SUITE_P(commands, list_dialogue,
                         ::testing::ValuesIn(kListCases), dialogue_name);

}  // namespace
}  // namespace pol::testing
