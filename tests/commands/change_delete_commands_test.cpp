// The change and delete commands, each dialogue with data.txt and temp.txt
// before and after. A pass that replaced data.txt leaves no temp.txt; one
// that failed leaves data.txt byte for byte as it was and temp.txt empty.
#include <sstream>
#include <string>
#include <string_view>

#include "commands/dialogue.h"
#include "menu/menu.h"
#include "support/fixtures.h"
#include "support/program_texts.h"
#include "support/record_text.h"

namespace pol::testing {
namespace {

// The last record ends before its terminator; it begins on line 4.
const std::string kCutShortAtLine4 =
    record_text({"1", "1", "45", "1000", "Diesel fuel"}) +
    number_line({"2", "0", "120", "0"}) + "\nMotor oil\n";

const dialogue_case kChangeCases[] = {
    {.name = "changes_name_and_price_keeps_the_rest",
     .run = command::change,
     .input = "1\nBio diesel\n50\n",
     .data_before = kThreeRecords,
     .output = cat(kNumberPrompt, kChangeHeader, "1\n", kNewNamePrompt,
                   kNewPricePrompt, kChanged, kPause),
     .data_after = records_text({
         {"1", "1", "50", "1000", "Bio diesel"},
         {"2", "0", "120", "0", "Motor oil "},
         {"3", "1", "52", "300", "Petrol 95 "},
     })},
    {.name = "lubricant_stays_a_lubricant",
     .run = command::change,
     .input = "2\nSynthetic oil\n150\n",
     .data_before = kThreeRecords,
     .output = cat(kNumberPrompt, kChangeHeader, "2\n", kNewNamePrompt,
                   kNewPricePrompt, kChanged, kPause),
     .data_after = records_text({
         {"1", "1", "45", "1000", "Diesel fuel "},
         {"2", "0", "150", "0", "Synthetic oil"},
         {"3", "1", "52", "300", "Petrol 95 "},
     })},
    {.name = "duplicates_are_both_changed",
     .run = command::change,
     .input = "3\nKerosene\n60\n",
     .data_before = kDuplicates,
     .output = cat(kNumberPrompt, kChangeHeader, "3\n", kNewNamePrompt,
                   kNewPricePrompt, kChanged, kPause),
     .data_after = records_text({
         {"3", "1", "60", "300", "Kerosene"},
         {"5", "0", "120", "40", "Motor oil "},
         {"3", "1", "60", "100", "Kerosene"},
     })},
    {.name = "rest_of_the_number_line_is_the_name",
     .run = command::change,
     .input = "1 Bio  diesel\n50\n",
     .data_before = kThreeRecords,
     .output = cat(kNumberPrompt, kChangeHeader, "1\n", kNewNamePrompt,
                   kNewPricePrompt, kChanged, kPause),
     .data_after = records_text({
         {"1", "1", "50", "1000", " Bio  diesel"},
         {"2", "0", "120", "0", "Motor oil "},
         {"3", "1", "52", "300", "Petrol 95 "},
     })},
    {.name = "number_with_leading_zeros_shown_plain",
     .run = command::change,
     .input = "003\nSuper 98\n61\n",
     .data_before = kThreeRecords,
     .output = cat(kNumberPrompt, kChangeHeader, "3\n", kNewNamePrompt,
                   kNewPricePrompt, kChanged, kPause),
     .data_after = records_text({
         {"1", "1", "45", "1000", "Diesel fuel "},
         {"2", "0", "120", "0", "Motor oil "},
         {"3", "1", "61", "300", "Super 98"},
     })},
    {.name = "refused_answers_are_asked_again",
     .run = command::change,
     .input = "-1\n1\nBio <diesel\nBio diesel\nabc\n50\n",
     .data_before = kThreeRecords,
     .output =
         cat(kNumberPrompt, kUnsignedHint, kNumberPrompt, kChangeHeader, "1\n",
             kNewNamePrompt, kNameHint, kNewNamePrompt, kNewPricePrompt,
             kUnsignedHint, kNewPricePrompt, kChanged, kPause),
     .data_after = records_text({
         {"1", "1", "50", "1000", "Bio diesel"},
         {"2", "0", "120", "0", "Motor oil "},
         {"3", "1", "52", "300", "Petrol 95 "},
     })},
    {.name = "stale_temp_file_does_not_reach_data_file",
     .run = command::change,
     .input = "2\nSynthetic oil\n150\n",
     .data_before = kThreeRecords,
     .output = cat(kNumberPrompt, kChangeHeader, "2\n", kNewNamePrompt,
                   kNewPricePrompt, kChanged, kPause),
     .data_after = records_text({
         {"1", "1", "45", "1000", "Diesel fuel "},
         {"2", "0", "150", "0", "Synthetic oil"},
         {"3", "1", "52", "300", "Petrol 95 "},
     }),
     .temp_before = record_text({"9", "1", "1", "1", "Left over"})},

    // No record with the number: data.txt is left as it was.
    {.name = "unknown_number",
     .run = command::change,
     .input = "0\nKerosene\n60\n",
     .data_before = kThreeRecords,
     .output = cat(kNumberPrompt, kChangeHeader, "0\n", kNewNamePrompt,
                   kNewPricePrompt, kNoSuchRecord, "0.\n", kPause),
     .data_after = kThreeRecords},
    {.name = "no_data_file_is_not_created",
     .run = command::change,
     .input = "3\nKerosene\n60\n",
     .data_before = std::nullopt,
     .output = cat(kNumberPrompt, kChangeHeader, "3\n", kNewNamePrompt,
                   kNewPricePrompt, kNoSuchRecord, "3.\n", kPause),
     .data_after = std::nullopt,
     .temp_after = std::nullopt},
    {.name = "no_data_file_empties_a_stale_temp_file",
     .run = command::change,
     .input = "3\nKerosene\n60\n",
     .data_before = std::nullopt,
     .output = cat(kNumberPrompt, kChangeHeader, "3\n", kNewNamePrompt,
                   kNewPricePrompt, kNoSuchRecord, "3.\n", kPause),
     .data_after = std::nullopt,
     .temp_before = record_text({"9", "1", "1", "1", "Left over"}),
     .temp_after = std::nullopt},
    {.name = "empty_data_file",
     .run = command::change,
     .input = "1\nKerosene\n60\n",
     .data_before = "",
     .output = cat(kNumberPrompt, kChangeHeader, "1\n", kNewNamePrompt,
                   kNewPricePrompt, kNoSuchRecord, "1.\n", kPause),
     .data_after = ""},

    // Nothing is changed.
    {.name = "damaged_data_file",
     .run = command::change,
     .input = "1\nBio diesel\n50\n",
     .data_before = kDamagedAtLine4,
     .output =
         cat(kNumberPrompt, kChangeHeader, "1\n", kNewNamePrompt,
             kNewPricePrompt, kDamagedAtLine, "4", kNothingChanged, kPause),
     .data_after = kDamagedAtLine4,
     .temp_after = std::nullopt},
    {.name = "last_record_cut_short",
     .run = command::change,
     .input = "1\nBio diesel\n50\n",
     .data_before = kCutShortAtLine4,
     .output =
         cat(kNumberPrompt, kChangeHeader, "1\n", kNewNamePrompt,
             kNewPricePrompt, kDamagedAtLine, "4", kNothingChanged, kPause),
     .data_after = kCutShortAtLine4,
     .temp_after = std::nullopt},
    {.name = "data_file_is_a_folder",
     .run = command::change,
     .input = "1\nBio diesel\n50\n",
     .data_before = std::nullopt,
     .output = cat(kNumberPrompt, kChangeHeader, "1\n", kNewNamePrompt,
                   kNewPricePrompt, kDataUnreadable, kNothingChanged, kPause),
     .data_after = std::nullopt,
     .temp_after = std::nullopt,
     .folder = folder_in_place::of_data_file},
    {.name = "temp_file_is_a_folder",
     .run = command::change,
     .input = "1\nBio diesel\n50\n",
     .data_before = kThreeRecords,
     .output = cat(kNumberPrompt, kChangeHeader, "1\n", kNewNamePrompt,
                   kNewPricePrompt, kTempUnwritable, kNothingChanged, kPause),
     .data_after = kThreeRecords,
     .folder = folder_in_place::of_temp_file},

    // The input ends before the last answer: the pass does not run.
    {.name = "end_at_the_number",
     .run = command::change,
     .input = "\n",
     .data_before = kThreeRecords,
     .output = cat(kNumberPrompt),
     .data_after = kThreeRecords,
     .ends_input = true},
    {.name = "end_at_the_name",
     .run = command::change,
     .input = "1\n\n\n",
     .data_before = kThreeRecords,
     .output = cat(kNumberPrompt, kChangeHeader, "1\n", kNewNamePrompt),
     .data_after = kThreeRecords,
     .ends_input = true},
    {.name = "end_after_a_refused_name",
     .run = command::change,
     .input = "1\n<br/>\n",
     .data_before = kThreeRecords,
     .output = cat(kNumberPrompt, kChangeHeader, "1\n", kNewNamePrompt,
                   kNameHint, kNewNamePrompt),
     .data_after = kThreeRecords,
     .ends_input = true},
    {.name = "end_at_the_price",
     .run = command::change,
     .input = "1 Bio diesel\n",
     .data_before = kThreeRecords,
     .output = cat(kNumberPrompt, kChangeHeader, "1\n", kNewNamePrompt,
                   kNewPricePrompt),
     .data_after = kThreeRecords,
     .ends_input = true},
    {.name = "end_inside_a_refused_price",
     .run = command::change,
     .input = "1\nBio diesel\n-50",
     .data_before = kThreeRecords,
     .output = cat(kNumberPrompt, kChangeHeader, "1\n", kNewNamePrompt,
                   kNewPricePrompt),
     .data_after = kThreeRecords,
     .ends_input = true},
};

const dialogue_case kDeleteCases[] = {
    {.name = "removes_the_record",
     .run = command::remove,
     .input = "2\n",
     .data_before = kThreeRecords,
     .output = cat(kNumberPrompt, kDeleted, kPause),
     .data_after = records_text({
         {"1", "1", "45", "1000", "Diesel fuel "},
         {"3", "1", "52", "300", "Petrol 95 "},
     })},
    {.name = "duplicates_are_both_removed",
     .run = command::remove,
     .input = "3\n",
     .data_before = kDuplicates,
     .output = cat(kNumberPrompt, kDeleted, kPause),
     .data_after = record_text({"5", "0", "120", "40", "Motor oil "})},
    {.name = "only_record_leaves_an_empty_data_file",
     .run = command::remove,
     .input = "1\n",
     .data_before = record_text({"1", "1", "45", "1000", "Diesel fuel"}),
     .output = cat(kNumberPrompt, kDeleted, kPause),
     .data_after = ""},
    {.name = "refused_number_is_asked_again",
     .run = command::remove,
     .input = "-2\n2\n",
     .data_before = kThreeRecords,
     .output =
         cat(kNumberPrompt, kUnsignedHint, kNumberPrompt, kDeleted, kPause),
     .data_after = records_text({
         {"1", "1", "45", "1000", "Diesel fuel "},
         {"3", "1", "52", "300", "Petrol 95 "},
     })},
    {.name = "stale_temp_file_does_not_reach_data_file",
     .run = command::remove,
     .input = "1\n",
     .data_before = record_text({"1", "1", "45", "1000", "Diesel fuel"}),
     .output = cat(kNumberPrompt, kDeleted, kPause),
     .data_after = "",
     .temp_before = record_text({"9", "1", "1", "1", "Left over"})},

    // No record with the number: data.txt is left as it was.
    {.name = "unknown_number",
     .run = command::remove,
     .input = "9\n",
     .data_before = kThreeRecords,
     .output = cat(kNumberPrompt, kNoSuchRecord, "9.\n", kPause),
     .data_after = kThreeRecords},
    {.name = "no_data_file_is_not_created",
     .run = command::remove,
     .input = "1\n",
     .data_before = std::nullopt,
     .output = cat(kNumberPrompt, kNoSuchRecord, "1.\n", kPause),
     .data_after = std::nullopt,
     .temp_after = std::nullopt},

    // Nothing is changed.
    {.name = "damaged_data_file",
     .run = command::remove,
     .input = "1\n",
     .data_before = kDamagedAtLine4,
     .output = cat(kNumberPrompt, kDamagedAtLine, "4", kNothingChanged, kPause),
     .data_after = kDamagedAtLine4,
     .temp_after = std::nullopt},
    {.name = "last_record_cut_short",
     .run = command::remove,
     .input = "1\n",
     .data_before = kCutShortAtLine4,
     .output = cat(kNumberPrompt, kDamagedAtLine, "4", kNothingChanged, kPause),
     .data_after = kCutShortAtLine4,
     .temp_after = std::nullopt},
    {.name = "data_file_is_a_folder",
     .run = command::remove,
     .input = "1\n",
     .data_before = std::nullopt,
     .output = cat(kNumberPrompt, kDataUnreadable, kNothingChanged, kPause),
     .data_after = std::nullopt,
     .temp_after = std::nullopt,
     .folder = folder_in_place::of_data_file},
    {.name = "temp_file_is_a_folder",
     .run = command::remove,
     .input = "1\n",
     .data_before = kThreeRecords,
     .output = cat(kNumberPrompt, kTempUnwritable, kNothingChanged, kPause),
     .data_after = kThreeRecords,
     .folder = folder_in_place::of_temp_file},

    // The input ends at the number: nothing is deleted.
    {.name = "end_at_the_number",
     .run = command::remove,
     .input = "",
     .data_before = kThreeRecords,
     .output = cat(kNumberPrompt),
     .data_after = kThreeRecords,
     .ends_input = true},
    {.name = "end_after_a_refused_number",
     .run = command::remove,
     .input = "-1\n",
     .data_before = kThreeRecords,
     .output = cat(kNumberPrompt, kUnsignedHint, kNumberPrompt),
     .data_after = kThreeRecords,
     .ends_input = true},
    {.name = "end_inside_a_refused_number",
     .run = command::remove,
     .input = "-1",
     .data_before = kThreeRecords,
     .output = cat(kNumberPrompt),
     .data_after = kThreeRecords,
     .ends_input = true},
};

// Empty on purpose: the class name is what binds kChangeCases to the test below, while the work is
// done in dialogue_test. Delete has its own class, so its rows do not run here too.
class change_dialogue : public dialogue_test {};

// Runs once for each row of kChangeCases. The rows that fail or find no record are checked by the
// same body: they expect data_after to equal data_before, so a partly finished rewrite would show
// up as a difference.
TEST_P(change_dialogue, writes_its_bytes_and_rewrites) { check_dialogue(); }

// Several row names, such as unknown_number and temp_file_is_a_folder, are used for delete as
// well. That is allowed because the suite name is part of the full test name; within kChangeCases
// each name must stay unique.
INSTANTIATE_TEST_SUITE_P(commands, change_dialogue,
                         ::testing::ValuesIn(kChangeCases), dialogue_name);

// Separate from change_dialogue so that each table is run by one suite, and one command's tests
// can be picked by a filter on the suite name.
class delete_dialogue : public dialogue_test {};

// Here too the row decides everything: the same check covers a removal, an unknown number, a
// failed pass and input that ends early, where the expected output stops at the last prompt and
// has no kPause.
TEST_P(delete_dialogue, writes_its_bytes_and_rewrites) { check_dialogue(); }

// The table is taken as a whole, so no count has to be kept in step when a row is added to or
// removed from kDeleteCases.
INSTANTIATE_TEST_SUITE_P(commands, delete_dialogue,
                         ::testing::ValuesIn(kDeleteCases), dialogue_name);

// Deleting the only record through the menu, then adding: the new record
// is number 1 again, alone in data.txt.
class delete_then_add : public in_test_folder {};

TEST_F(delete_then_add, only_record_deleted_next_add_gets_number_1) {
  write_file("data.txt", record_text({"1", "1", "45", "1000", "Diesel fuel"}));
  std::istringstream in("4\n1\n1\n0\nGrease\n80\n0\n");
  std::ostringstream out;
  console con(in, out, false, false);
  EXPECT_EQ(run_menu(con), 0);
  EXPECT_EQ(out.str(), cat(kMenu, kNumberPrompt, kDeleted, kPause, kMenu,
                           kAddDialogue, kMenu));
  EXPECT_EQ(read_file("data.txt"),
            record_text({"1", "0", "80", "0", "Grease"}));
  EXPECT_FALSE(file_exists("temp.txt"));
}

}  // namespace
}  // namespace pol::testing
