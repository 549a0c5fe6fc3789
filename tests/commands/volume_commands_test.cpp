// The add-volume and subtract-volume commands, each dialogue with data.txt
// and temp.txt before and after. A pass that replaced data.txt leaves no
// temp.txt; one that was refused or failed leaves data.txt byte for byte as
// it was and temp.txt empty.
#include <string_view>

#include "commands/dialogue.h"
#include "support/fixtures.h"
#include "support/record_text.h"

namespace pol::testing {
namespace {

// Runs the add-volume and subtract-volume commands through whole dialogues and compares the
// console text and both files with what each table row states. A row becomes one test: the
// inherited check_dialogue writes the files the row gives, feeds it the input, runs the command,
// then compares. Rows share no files, since each test has its own folder, so they may run alone or
// in any order. The two tables largely mirror each other, so a change to the prompts, refusals or
// rewriting that the commands have in common usually needs matching edits in both.
const std::string kNearlyFull =
    record_text({"1", "1", "45", "4294967290", "Diesel fuel"});

// Number 3 twice; the second cannot take one liter more.
const std::string kDuplicatesSecondFull = records_text({
    {"3", "1", "45", "100", "Diesel fuel"},
    {"3", "1", "52", "4294967295", "Petrol 95"},
});

// A row without temp_after still checks temp.txt: the default demands that no such file is left,
// except where a folder stands in its place. Successful passes rewrite the names of untouched
// records too, hence the space after each name in data_after even when 0 is added. Adding
// 4294967295 to 4294967290 would wrap in 32 bits to 4294967289, only 1 below the start, so that
// row catches a check that trusts a wrapped sum. With kDuplicatesSecondFull the first record could
// go from 100 to 101, but the second cannot grow, so both must stay.
const dialogue_case kAddVolumeCases[] = {
    {.name = "adds_to_the_record",
     .run = command::add_volume,
     .input = "3\n200\n",
     .data_before = kThreeRecords,
     .output = cat(kNumberPrompt, kAddVolumeHeader, "3\n", kAddVolumePrompt,
                   kVolumeAdded, kPause),
     .data_after = records_text({
         {"1", "1", "45", "1000", "Diesel fuel "},
         {"2", "0", "120", "0", "Motor oil "},
         {"3", "1", "52", "500", "Petrol 95 "},
     })},
    {.name = "header_for_number_7",
     .run = command::add_volume,
     .input = "7\n50\n",
     .data_before = record_text({"7", "0", "120", "0", "Motor oil"}),
     .output = cat(kNumberPrompt, kAddVolumeHeader, "7\n", kAddVolumePrompt,
                   kVolumeAdded, kPause),
     .data_after = record_text({"7", "0", "120", "50", "Motor oil "})},
    {.name = "adding_0_keeps_every_volume",
     .run = command::add_volume,
     .input = "1\n0\n",
     .data_before = kThreeRecords,
     .output = cat(kNumberPrompt, kAddVolumeHeader, "1\n", kAddVolumePrompt,
                   kVolumeAdded, kPause),
     .data_after = records_text({
         {"1", "1", "45", "1000", "Diesel fuel "},
         {"2", "0", "120", "0", "Motor oil "},
         {"3", "1", "52", "300", "Petrol 95 "},
     })},
    {.name = "duplicates_both_get_the_amount",
     .run = command::add_volume,
     .input = "3\n10\n",
     .data_before = kDuplicates,
     .output = cat(kNumberPrompt, kAddVolumeHeader, "3\n", kAddVolumePrompt,
                   kVolumeAdded, kPause),
     .data_after = records_text({
         {"3", "1", "45", "310", "Diesel fuel "},
         {"5", "0", "120", "40", "Motor oil "},
         {"3", "1", "52", "110", "Petrol 95 "},
     })},
    {.name = "up_to_the_largest_volume",
     .run = command::add_volume,
     .input = "1\n5\n",
     .data_before = kNearlyFull,
     .output = cat(kNumberPrompt, kAddVolumeHeader, "1\n", kAddVolumePrompt,
                   kVolumeAdded, kPause),
     .data_after = record_text({"1", "1", "45", "4294967295", "Diesel fuel "})},
    {.name = "minus_amount_refused_then_amount_taken",
     .run = command::add_volume,
     .input = "1\n-5\n5\n",
     .data_before = kNearlyFull,
     .output = cat(kNumberPrompt, kAddVolumeHeader, "1\n", kAddVolumePrompt,
                   kUnsignedHint, kAddVolumePrompt, kVolumeAdded, kPause),
     .data_after = record_text({"1", "1", "45", "4294967295", "Diesel fuel "})},
    {.name = "stale_temp_file_does_not_reach_data_file",
     .run = command::add_volume,
     .input = "7\n50\n",
     .data_before = record_text({"7", "0", "120", "0", "Motor oil"}),
     .output = cat(kNumberPrompt, kAddVolumeHeader, "7\n", kAddVolumePrompt,
                   kVolumeAdded, kPause),
     .data_after = record_text({"7", "0", "120", "50", "Motor oil "}),
     .temp_before = record_text({"9", "1", "1", "1", "Left over"})},

    // The sum would not fit: nothing changes.
    {.name = "overflow",
     .run = command::add_volume,
     .input = "1\n6\n",
     .data_before = kNearlyFull,
     .output = cat(kNumberPrompt, kAddVolumeHeader, "1\n", kAddVolumePrompt,
                   kVolumeTooLarge, kPause),
     .data_after = kNearlyFull,
     .temp_after = std::nullopt},
    {.name = "overflow_of_the_largest_amount",
     .run = command::add_volume,
     .input = "1\n4294967295\n",
     .data_before = kNearlyFull,
     .output = cat(kNumberPrompt, kAddVolumeHeader, "1\n", kAddVolumePrompt,
                   kVolumeTooLarge, kPause),
     .data_after = kNearlyFull,
     .temp_after = std::nullopt},
    {.name = "overflow_of_one_duplicate_changes_neither",
     .run = command::add_volume,
     .input = "3\n1\n",
     .data_before = kDuplicatesSecondFull,
     .output = cat(kNumberPrompt, kAddVolumeHeader, "3\n", kAddVolumePrompt,
                   kVolumeTooLarge, kPause),
     .data_after = kDuplicatesSecondFull,
     .temp_after = std::nullopt},

    // No record with the number: data.txt is left as it was.
    {.name = "unknown_number",
     .run = command::add_volume,
     .input = "9\n10\n",
     .data_before = kThreeRecords,
     .output = cat(kNumberPrompt, kAddVolumeHeader, "9\n", kAddVolumePrompt,
                   kNoSuchRecord, "9.\n", kPause),
     .data_after = kThreeRecords},
    {.name = "no_data_file_is_not_created",
     .run = command::add_volume,
     .input = "1\n10\n",
     .data_before = std::nullopt,
     .output = cat(kNumberPrompt, kAddVolumeHeader, "1\n", kAddVolumePrompt,
                   kNoSuchRecord, "1.\n", kPause),
     .data_after = std::nullopt,
     .temp_after = std::nullopt},

    // Nothing is changed.
    {.name = "damaged_data_file",
     .run = command::add_volume,
     .input = "1\n10\n",
     .data_before = kDamagedAtLine4,
     .output = cat(kNumberPrompt, kAddVolumeHeader, "1\n", kAddVolumePrompt,
                   kDamagedAtLine, "4", kNothingChanged, kPause),
     .data_after = kDamagedAtLine4,
     .temp_after = std::nullopt},
    {.name = "temp_file_is_a_folder",
     .run = command::add_volume,
     .input = "1\n10\n",
     .data_before = kThreeRecords,
     .output = cat(kNumberPrompt, kAddVolumeHeader, "1\n", kAddVolumePrompt,
                   kTempUnwritable, kNothingChanged, kPause),
     .data_after = kThreeRecords,
     .folder = folder_in_place::of_temp_file},

    // The input ends before the amount: the pass does not run.
    {.name = "end_at_the_number",
     .run = command::add_volume,
     .input = "",
     .data_before = kThreeRecords,
     .output = cat(kNumberPrompt),
     .data_after = kThreeRecords,
     .ends_input = true},
    {.name = "end_at_the_amount",
     .run = command::add_volume,
     .input = "3\n\n",
     .data_before = kThreeRecords,
     .output = cat(kNumberPrompt, kAddVolumeHeader, "3\n", kAddVolumePrompt),
     .data_after = kThreeRecords,
     .ends_input = true},
    {.name = "end_after_a_refused_amount",
     .run = command::add_volume,
     .input = "3\n-5\n",
     .data_before = kThreeRecords,
     .output = cat(kNumberPrompt, kAddVolumeHeader, "3\n", kAddVolumePrompt,
                   kUnsignedHint, kAddVolumePrompt),
     .data_after = kThreeRecords,
     .ends_input = true},
};

// The limit here is the stored volume: record 3 of kThreeRecords holds 300, so 100 leaves 200 and
// 301 is refused, while record 1 may go from 1000 down to exactly 0. In kDuplicates the two
// records numbered 3 hold 300 and 100: taking 100 leaves 200 and 0, but taking 200 fails at the
// second and must also undo the first. An unknown number is reported only after the amount has
// been asked for. Input ending in "abc" without a line end gets no hint and no second prompt,
// unlike the finished line "-5" in the add table.
const dialogue_case kSubtractVolumeCases[] = {
    {.name = "takes_from_the_record",
     .run = command::subtract_volume,
     .input = "3\n100\n",
     .data_before = kThreeRecords,
     .output = cat(kNumberPrompt, kSubtractVolumeHeader, "3\n",
                   kSubtractVolumePrompt, kVolumeSubtracted, kPause),
     .data_after = records_text({
         {"1", "1", "45", "1000", "Diesel fuel "},
         {"2", "0", "120", "0", "Motor oil "},
         {"3", "1", "52", "200", "Petrol 95 "},
     })},
    {.name = "exactly_the_volume_leaves_0",
     .run = command::subtract_volume,
     .input = "1\n1000\n",
     .data_before = kThreeRecords,
     .output = cat(kNumberPrompt, kSubtractVolumeHeader, "1\n",
                   kSubtractVolumePrompt, kVolumeSubtracted, kPause),
     .data_after = records_text({
         {"1", "1", "45", "0", "Diesel fuel "},
         {"2", "0", "120", "0", "Motor oil "},
         {"3", "1", "52", "300", "Petrol 95 "},
     })},
    {.name = "zero_from_zero",
     .run = command::subtract_volume,
     .input = "2\n0\n",
     .data_before = kThreeRecords,
     .output = cat(kNumberPrompt, kSubtractVolumeHeader, "2\n",
                   kSubtractVolumePrompt, kVolumeSubtracted, kPause),
     .data_after = records_text({
         {"1", "1", "45", "1000", "Diesel fuel "},
         {"2", "0", "120", "0", "Motor oil "},
         {"3", "1", "52", "300", "Petrol 95 "},
     })},
    {.name = "duplicates_both_give_the_amount",
     .run = command::subtract_volume,
     .input = "3\n100\n",
     .data_before = kDuplicates,
     .output = cat(kNumberPrompt, kSubtractVolumeHeader, "3\n",
                   kSubtractVolumePrompt, kVolumeSubtracted, kPause),
     .data_after = records_text({
         {"3", "1", "45", "200", "Diesel fuel "},
         {"5", "0", "120", "40", "Motor oil "},
         {"3", "1", "52", "0", "Petrol 95 "},
     })},
    {.name = "minus_amount_refused_then_amount_taken",
     .run = command::subtract_volume,
     .input = "3\n-5\n5\n",
     .data_before = kThreeRecords,
     .output =
         cat(kNumberPrompt, kSubtractVolumeHeader, "3\n", kSubtractVolumePrompt,
             kUnsignedHint, kSubtractVolumePrompt, kVolumeSubtracted, kPause),
     .data_after = records_text({
         {"1", "1", "45", "1000", "Diesel fuel "},
         {"2", "0", "120", "0", "Motor oil "},
         {"3", "1", "52", "295", "Petrol 95 "},
     })},

    // The stock is short: nothing changes.
    {.name = "one_more_than_the_volume",
     .run = command::subtract_volume,
     .input = "3\n301\n",
     .data_before = kThreeRecords,
     .output = cat(kNumberPrompt, kSubtractVolumeHeader, "3\n",
                   kSubtractVolumePrompt, kVolumeShort, kPause),
     .data_after = kThreeRecords,
     .temp_after = std::nullopt},
    {.name = "lubricant_short_gets_the_same_refusal",
     .run = command::subtract_volume,
     .input = "2\n1\n",
     .data_before = kThreeRecords,
     .output = cat(kNumberPrompt, kSubtractVolumeHeader, "2\n",
                   kSubtractVolumePrompt, kVolumeShort, kPause),
     .data_after = kThreeRecords,
     .temp_after = std::nullopt},
    // The first record with number 3 has enough and is decreased in the
    // pass; the second has not, so neither changes.
    {.name = "one_duplicate_short_changes_neither",
     .run = command::subtract_volume,
     .input = "3\n200\n",
     .data_before = kDuplicates,
     .output = cat(kNumberPrompt, kSubtractVolumeHeader, "3\n",
                   kSubtractVolumePrompt, kVolumeShort, kPause),
     .data_after = kDuplicates,
     .temp_after = std::nullopt},
    {.name = "refusal_empties_a_stale_temp_file",
     .run = command::subtract_volume,
     .input = "3\n301\n",
     .data_before = kThreeRecords,
     .output = cat(kNumberPrompt, kSubtractVolumeHeader, "3\n",
                   kSubtractVolumePrompt, kVolumeShort, kPause),
     .data_after = kThreeRecords,
     .temp_before = record_text({"9", "1", "1", "1", "Left over"}),
     .temp_after = std::nullopt},

    // No record with the number: data.txt is left as it was.
    {.name = "unknown_number",
     .run = command::subtract_volume,
     .input = "9\n0\n",
     .data_before = kThreeRecords,
     .output = cat(kNumberPrompt, kSubtractVolumeHeader, "9\n",
                   kSubtractVolumePrompt, kNoSuchRecord, "9.\n", kPause),
     .data_after = kThreeRecords},
    {.name = "no_data_file_is_not_created",
     .run = command::subtract_volume,
     .input = "1\n0\n",
     .data_before = std::nullopt,
     .output = cat(kNumberPrompt, kSubtractVolumeHeader, "1\n",
                   kSubtractVolumePrompt, kNoSuchRecord, "1.\n", kPause),
     .data_after = std::nullopt,
     .temp_after = std::nullopt},

    // Nothing is changed.
    {.name = "damaged_data_file",
     .run = command::subtract_volume,
     .input = "1\n10\n",
     .data_before = kDamagedAtLine4,
     .output =
         cat(kNumberPrompt, kSubtractVolumeHeader, "1\n", kSubtractVolumePrompt,
             kDamagedAtLine, "4", kNothingChanged, kPause),
     .data_after = kDamagedAtLine4,
     .temp_after = std::nullopt},
    {.name = "temp_file_is_a_folder",
     .run = command::subtract_volume,
     .input = "1\n10\n",
     .data_before = kThreeRecords,
     .output =
         cat(kNumberPrompt, kSubtractVolumeHeader, "1\n", kSubtractVolumePrompt,
             kTempUnwritable, kNothingChanged, kPause),
     .data_after = kThreeRecords,
     .folder = folder_in_place::of_temp_file},

    // The input ends before the amount: the pass does not run.
    {.name = "end_at_the_number",
     .run = command::subtract_volume,
     .input = "",
     .data_before = kThreeRecords,
     .output = cat(kNumberPrompt),
     .data_after = kThreeRecords,
     .ends_input = true},
    {.name = "end_at_the_amount",
     .run = command::subtract_volume,
     .input = "3",
     .data_before = kThreeRecords,
     .output = cat(kNumberPrompt, kSubtractVolumeHeader, "3\n",
                   kSubtractVolumePrompt),
     .data_after = kThreeRecords,
     .ends_input = true},
    {.name = "end_inside_a_refused_amount",
     .run = command::subtract_volume,
     .input = "3\nabc",
     .data_before = kThreeRecords,
     .output = cat(kNumberPrompt, kSubtractVolumeHeader, "3\n",
                   kSubtractVolumePrompt),
     .data_after = kThreeRecords,
     .ends_input = true},
};

// Adds nothing to the base; it exists for its name. GoogleTest ties a parameter table to a fixture
// class, so a class of its own keeps the add rows apart from the subtract rows and from other
// users of dialogue_test, and lets the add tests be filtered and reported as one suite.
class add_volume_dialogue : public dialogue_test {};

// The body names no command, because the row's run field picks it; a row with the wrong run value
// would test the other command under this suite's name. GoogleTest builds a new fixture object for
// each row, and check_dialogue reads that row through GetParam.
TEST_P(add_volume_dialogue, writes_its_bytes_and_rewrites) { check_dialogue(); }

// Without this line the test above has no rows to run. dialogue_name turns the row's name into the
// last part of the test name, as in
// commands/add_volume_dialogue.writes_its_bytes_and_rewrites/overflow. GoogleTest therefore needs
// each name to be unique within the table and made only of letters, digits and underscores. A new
// row in the table is picked up here with no other edit.
INSTANTIATE_TEST_SUITE_P(commands, add_volume_dialogue,
                         ::testing::ValuesIn(kAddVolumeCases), dialogue_name);

// Kept separate from the add fixture so that the same row names can be used in both tables:
// unknown_number and damaged_data_file, for instance, occur in each and would clash within a
// single suite.
class subtract_volume_dialogue : public dialogue_test {};

// The test has the same name as the add one, which is allowed because the suite name is part of
// the full test name.
TEST_P(subtract_volume_dialogue, writes_its_bytes_and_rewrites) {
  // Keep this call last. When a folder cannot be created for a row such as temp_file_is_a_folder,
  // the ASSERT_TRUE in check_dialogue returns from that function only, not from the test body, so
  // statements placed after the call would still run on a half-prepared folder.
  check_dialogue();
}

// The prefix commands may be repeated because it has to be unique only among the instantiations of
// one fixture. ValuesIn copies the rows, but a row's name and input merely point at their text, so
// both should stay string literals; an input built as a temporary string would be gone before the
// test reads it.
INSTANTIATE_TEST_SUITE_P(commands, subtract_volume_dialogue,
                         ::testing::ValuesIn(kSubtractVolumeCases),
                         dialogue_name);

}  // namespace
}  // namespace pol::testing
