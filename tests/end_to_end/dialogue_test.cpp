// Whole sessions with the program: bytes on standard input, then its
// standard output, its exit status and data.txt (and temp.txt) afterwards,
// each compared byte for byte; for the Windows build each CR LF is compared
// as LF, except in sessions whose data.txt must come out the same bytes on
// every system.

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/program_texts.h"
#include "support/record_text.h"
#include "support/run_program.h"
#include "support/test_folder.h"

namespace pol::testing {
namespace {

// The 57-byte example data file, byte by byte: record 1 as a rewrite
// pass writes it (its name read back with one trailing blank), then record 2
// as the add command appends it.
const std::string kExampleFile{
    0x31, 0x20, 0x31, 0x20, 0x34, 0x35, 0x20, 0x31, 0x30, 0x30, 0x30, 0x0A,
    0x44, 0x69, 0x65, 0x73, 0x65, 0x6C, 0x20, 0x66, 0x75, 0x65, 0x6C, 0x20,
    0x0A, 0x3C, 0x62, 0x72, 0x2F, 0x3E, 0x0A, 0x32, 0x20, 0x30, 0x20, 0x31,
    0x32, 0x30, 0x20, 0x30, 0x0A, 0x4D, 0x6F, 0x74, 0x6F, 0x72, 0x20, 0x6F,
    0x69, 0x6C, 0x0A, 0x3C, 0x62, 0x72, 0x2F, 0x3E, 0x0A};

// The first record of the example file alone.
const record_words kFirstWords =
    written_words(1, true, 45, 1000, "Diesel fuel ");
// Must equal the first 31 bytes of kExampleFile, since the add sessions start from this record and
// expect kExampleFile afterwards: 12 bytes of number line, 13 of name line and 6 of terminator
// line, each with its LF. The name keeps its trailing blank so that a rewrite pass gives the same
// bytes back; stale_temp_file_does_not_reach_the_data_file relies on that when it deletes record 2
// of kTwoRecords and expects exactly this text. kFirstWords has to stay defined above, because
// namespace-scope objects of one source file are initialized in the order they are written.
const std::string kFirstRecord = record_text(kFirstWords);

// Two records in the form the program writes them, so that a rewrite pass
// that changes nothing gives the same bytes.
const std::string kTwoRecords =
    records_text({written_words(1, true, 45, 1000, "Diesel fuel "),
                  written_words(2, false, 120, 300, "Motor oil ")});

// Records written by hand, not in the form the program writes: any rewrite
// pass changes these bytes, so they show whether data.txt was replaced.
const std::string kHandWritten =
    records_text({written_words(1, true, 45, 1000, "Diesel  fuel"),
                  written_words(2, false, 120, 300, "\tMotor oil"),
                  written_words(3, true, 60, 5, "Kerosene")});

// Two records share number 3; the first holds 5 liters, the second 1.
const std::string kDuplicates =
    records_text({written_words(3, true, 10, 5, "Aviation fuel"),
                  written_words(4, false, 20, 2, "Grease"),
                  written_words(3, false, 30, 1, "Gear oil")});

// Names edited into data.txt by hand with ESC, BEL, DEL and ^A: the first
// record in the form a pass writes it, the second spaced by hand.
const std::string kControlCharacterRecords =
    records_text({written_words(1, true, 45, 1000, "Bad\x1B]0;pwned\x07name "),
                  written_words(2, false, 120, 300, "  Oil\x7F  \x01grade")});
// How the list shows kControlCharacterRecords. Control bytes come through unchanged, but blanks do
// not: the name "  Oil\x7F  \x01grade" of record 2 loses its leading blanks, its inner pair of
// blanks becomes one, and one blank follows the last word. The literals break off after \xB9 on
// purpose: a hex escape takes in every hex digit behind it, so \xB9 directly followed by 1 would
// be read as one escape too large for a char. The escapes inside the names need no break, as ], n,
// a blank and g are not hex digits.
constexpr char kControlCharacterRecordsListed[] =
    "POL \xB9"
    "1.\tBad\x1B]0;pwned\x07name \tFuel.\tPrice: 45.\tVolume: 1000\n"
    "POL \xB9"
    "2.\tOil\x7F \x01grade \tLubricant.\tPrice: 120.\tVolume: 300\n";

// `text` with every LF made CR LF, as the Windows build writes its files.
std::string with_crlf(std::string_view text) {
  // The text passed in must have bare LF breaks, as the record constants above do. A text that
  // already holds CR LF would come out with CR CR LF, because the loop does not look at the byte
  // before an LF.
  std::string crlf;
  for (const char c : text) {
    // The CR goes in ahead of the LF that the next statement copies, so one byte is added for each
    // break and none elsewhere. kFirstRecord, 31 bytes with three breaks, becomes 34 bytes;
    // kExampleFile, 57 bytes with six, becomes 63. A text whose last line has no break still has
    // none afterwards.
    if (c == '\n') crlf.push_back('\r');
    // Copies the LF as well as ordinary bytes, so names with blanks, control characters or bytes
    // above 0x7F pass through untouched.
    crlf.push_back(c);
  }
  return crlf;
}

// The list of kTwoRecords.
constexpr char kTwoRecordsListed[] =
    "POL \xB9"
    "1.\tDiesel fuel \tFuel.\tPrice: 45.\tVolume: 1000\n"
    "POL \xB9"
    "2.\tMotor oil \tLubricant.\tPrice: 120.\tVolume: 300\n";

// Lists kTwoRecords, adds 5 liters to record 2 and lists again: the data
// file is read, written by a pass and read again.
constexpr char kListAddListInput[] = "2\n5\n2\n5\n2\n0\n";

// The output that belongs to kListAddListInput; the two must be changed together. The input reads
// as: 2 lists, 5 starts adding volume, 2 is the record number, 5 the amount, 2 lists again, 0
// ends. Three sessions share it, starting from kTwoRecords with LF breaks, with CR LF breaks and
// with a last 0x1A mark. One text serves them all because neither the line breaks nor that mark
// may show in a list.
std::string list_add_list_output() {
  // Four menus appear, one before each of the choices 2, 5, 2 and 0; nothing is printed after the
  // last. The typed answers are not in the output, so a prompt is followed directly by the next
  // message. The second list is spelled out rather than taken from kTwoRecordsListed because
  // record 2 must now show 300 + 5 = 305, which proves that the program read back what its pass
  // had written.
  return cat(kMenu, kTwoRecordsListed, kPause, kMenu, kNumberPrompt,
             "Adding volume to POL \xB9"
             "2\n",
             kAddVolumePrompt, "Volume was added.\n", kPause, kMenu,
             "POL \xB9"
             "1.\tDiesel fuel \tFuel.\tPrice: 45.\tVolume: 1000\n"
             "POL \xB9"
             "2.\tMotor oil \tLubricant.\tPrice: 120.\tVolume: 305\n",
             kPause, kMenu);
}

// Record 1 is the same as in kTwoRecords, byte for byte, because its name already has the form
// that a pass writes; in record 2 only the volume moves, from 300 to 305. The sessions that expect
// this text leave exact_data_file unset, so their data.txt is compared through as_compared_file
// and not as raw bytes.
const std::string kTwoRecordsAfterAdding =
    records_text({written_words(1, true, 45, 1000, "Diesel fuel "),
                  written_words(2, false, 120, 305, "Motor oil ")});

// A CR LF data file whose last record was cut off right after its name
// line's CR (a copy interrupted, a disk that filled), behind blanks that
// make the reader move what it has left to the start of its buffer.
const std::string kCutCrLf = cat(
    std::string(36, ' '),
    records_text(
        {written_words(1, true, 1, 1, ""), written_words(3, true, 1, 1, "")},
        kCrLf),
    number_line(written_words(2, true, 1, 1, "")), kCrLf, "\r");

// The list line of a record "N 1 1 1" with an empty name.
std::string listed_1_1_1(unsigned number) {
  // An empty name gives two tabs side by side: the blank seen before the tab in other list lines
  // follows a word of the name, and here there is no word. For number 3 the line after the prefix
  // is "3.", two tabs, "Fuel.", then price 1 and volume 1. The prefix literal can end in \xB9
  // without harm, since the digits are joined on at run time and are not part of the escape.
  return cat("POL \xB9", std::to_string(number),
             ".\t\tFuel.\tPrice: 1.\tVolume: 1\n");
}

// The same with a thousand records, the last one cut off.
std::string thousand_cut_cr_lf() {
  std::string data(36, ' ');
  // Stops at 999, so that number 1000 is left for the cut-off record below. With numbers of one to
  // three digits each whole record takes 18 to 20 bytes, about twenty thousand bytes in all, where
  // kCutCrLf has only two whole records ahead of its cut.
  for (unsigned n = 1; n < 1000; ++n) {
    // Each record takes three lines even though its name is empty, because the name line is still
    // there with its own CR LF. The expected line number of the damage depends on this.
    data += record_text(written_words(n, true, 1, 1, ""), kCrLf);
  }
  return cat(data, number_line(written_words(1000, true, 1, 1, "")), kCrLf,
             "\r");
}

// The part of the list that must still be shown for thousand_cut_cr_lf(): the records ahead of the
// damage are listed, and the cut-off one is not. The damage message is left to the session, which
// puts it right behind these lines.
std::string thousand_cut_cr_lf_listed() {
  std::string lines;
  // The bound has to match the loop in thousand_cut_cr_lf(), as both stand for the 999 whole
  // records. If one is changed, the other and the expected line number 2998 must change too.
  for (unsigned n = 1; n < 1000; ++n) lines += listed_1_1_1(n);
  return lines;
}

// A name longer than the program's input buffer, on every system: a pause
// that read a byte of piped input would take it from this name, or from
// the answers after it.
const std::string kLongName(50000, 'N');

// One run of the program: the files it finds, what is typed, and what must be there afterwards. It
// has to stay an aggregate, since sessions() fills it with designated initializers; these must
// name the fields in the order of their declaration, so moving a field breaks the table. A new
// field should have a default that means the usual case, which lets the existing entries stay as
// they are.
struct session {
  // Also becomes the last part of the test's name, so it must be unique in the table and made of
  // letters, digits and underscores, which GoogleTest insists on. It has no default: an entry
  // without it would hold a null pointer, from which no std::string can be made. The struct does
  // not own the characters, so give it a string literal, which outlives the copies that GoogleTest
  // keeps.
  const char* name;
  // Nothing and an empty string are different starting points: nothing leaves the folder without
  // data.txt, while "" writes a file of no bytes. The list prints the same for both, but must
  // leave the first without a file and the second with an empty one.
  std::optional<std::string> data_before =
      std::nullopt;  // nothing: no data.txt
  // Stands for a temp.txt left over from an earlier run. The session that sets it deletes a record
  // and expects none of the stale text in data.txt. There is no matching field for afterwards,
  // because the test demands for each session that temp.txt is gone.
  std::optional<std::string> temp_before =
      std::nullopt;  // nothing: no temp.txt
  // The end of this string is the end of the input, so a text without a last "0\n" checks how the
  // program ends when its input runs out. A final line needs no break: "4\n1" still deletes record
  // 1. The default, an empty text, ends the input at the first menu. Line breaks are sent as they
  // stand here, so a script with CR LF has to spell out each \r\n.
  std::string input = "";
  // All of standard output, from the first menu on. Input is not echoed, so two prompts stand side
  // by side with no answer between them. When working out a new text, note where the pause comes:
  // after a list and after a change, a delete or a volume command, whether done or refused, but
  // after an add only when the record was not added.
  std::string output = "";
  // Must be given even when data.txt is to stay as it was; left out, the test demands that no
  // data.txt exists. Sessions that run a pass without a data file leave it out for that reason: a
  // pass that finds no such record must not create the file. Deleting the only record is another
  // matter, as it expects "", a file that exists and is empty.
  std::optional<std::string> data_after = std::nullopt;  // nothing: no data.txt
  // data.txt is compared as it is, CR LF included, for every build.
  bool exact_data_file = false;
  // For sessions where it matters that bytes once read cannot be given back: a pipe cannot be
  // rewound, so a pause that took even one byte would rob a later answer of it.
  // pause_reads_nothing_of_piped_input shows this with the long name that follows its list.
  bool input_through_pipe = false;
  // Set where the kind of output is itself under test: the list of names with control characters
  // must give the bytes as stored when its output goes into a pipe.
  bool output_through_pipe = false;
};

// Failure messages name the session rather than dump its bytes.
void PrintTo(const session& s, std::ostream* out) { *out << s.name; }

// The table of cases, built anew on each call. Most expected files follow from one rule: a pass
// that changes something rewrites all records, and each name it read comes out as its words with
// one blank after each. So "Diesel  fuel" becomes "Diesel fuel " and "\tMotor oil" becomes "Motor
// oil ". A name just typed is stored as typed and gets that form at the next pass: "Synthetic oil"
// gains its last blank when another record is deleted. A refused pass leaves the old bytes, which
// is why refusals often start from hand-spaced records.
std::vector<session> sessions() {
  // Numbers end at 4294967295: 4294967200 plus 95 just fits, plus 96 is refused. Where several
  // records share a number, a command changes all of them or none: in kDuplicates the records
  // numbered 3 hold 5 and 1 liters, so taking 1 leaves 4 and 0, while taking 2 is refused although
  // the first record has enough. An add takes the largest stored number plus one, not the first
  // gap: after 5 and 2 comes 6, and at 4294967295 there is none left. A new record starts with
  // volume 0.
  return {
      // Add and list.
      // An append keeps the file's own line breaks, on every system.
      {.name = "add_appends_the_second_record_of_the_example_file",
       .data_before = kFirstRecord,
       .input = "1\n0\nMotor oil\n120\n0\n",
       .output = cat(kMenu, kAddDialogue, kMenu),
       .data_after = kExampleFile,
       .exact_data_file = true},
      {.name = "add_ends_a_last_terminator_that_has_no_line_break",
       .data_before = kFirstRecord.substr(0, kFirstRecord.size() - kLf.size()),
       .input = "1\n0\nMotor oil\n120\n0\n",
       .output = cat(kMenu, kAddDialogue, kMenu),
       .data_after = kExampleFile,
       .exact_data_file = true},
      {.name = "add_appends_with_cr_lf_to_a_data_file_written_on_windows",
       .data_before = with_crlf(kFirstRecord),
       .input = "1\n0\nMotor oil\n120\n0\n",
       .output = cat(kMenu, kAddDialogue, kMenu),
       .data_after = with_crlf(kExampleFile),
       .exact_data_file = true},
      {.name = "add_ends_a_cr_lf_terminator_that_has_no_line_break",
       .data_before = cat(number_line(kFirstWords), kCrLf, kFirstWords.name,
                          kCrLf, kFirstWords.terminator),
       .input = "1\n0\nMotor oil\n120\n0\n",
       .output = cat(kMenu, kAddDialogue, kMenu),
       .data_after = with_crlf(kExampleFile),
       .exact_data_file = true},
      // A data file written by either build reads the same in the other.
      {.name = "data_file_written_on_linux_reads_and_passes_the_same",
       .data_before = kTwoRecords,
       .input = kListAddListInput,
       .output = list_add_list_output(),
       .data_after = kTwoRecordsAfterAdding},
      {.name = "data_file_written_on_windows_reads_and_passes_the_same",
       .data_before = with_crlf(kTwoRecords),
       .input = kListAddListInput,
       .output = list_add_list_output(),
       .data_after = kTwoRecordsAfterAdding},
      {.name = "list_leaves_a_data_file_written_on_windows_as_it_is",
       .data_before = with_crlf(kTwoRecords),
       .input = "2\n0\n",
       .output = cat(kMenu, kTwoRecordsListed, kPause, kMenu),
       .data_after = with_crlf(kTwoRecords),
       .exact_data_file = true},
      // Byte 0x1A, which ends a text-mode read on Windows, is a byte of a
      // name like any other.
      {.name = "name_holding_byte_1a_survives_a_pass",
       .data_before =
           records_text({written_words(1, true, 45, 1000, "Diesel\x1A fuel "),
                         written_words(2, false, 120, 300, "Motor oil ")}),
       .input = "5\n2\n5\n2\n0\n",
       .output = cat(kMenu, kNumberPrompt,
                     "Adding volume to POL \xB9"
                     "2\n",
                     kAddVolumePrompt, "Volume was added.\n", kPause, kMenu,
                     "POL \xB9"
                     "1.\tDiesel\x1A fuel \tFuel.\tPrice: 45.\tVolume: 1000\n"
                     "POL \xB9"
                     "2.\tMotor oil \tLubricant.\tPrice: 120.\tVolume: 305\n",
                     kPause, kMenu),
       .data_after =
           records_text({written_words(1, true, 45, 1000, "Diesel\x1A fuel "),
                         written_words(2, false, 120, 305, "Motor oil ")})},
      // A last byte 0x1A, the end-of-file mark of DOS editors and `copy /a`,
      // is not data, on every system: the list passes over it, an add
      // writes its record in its place, and a pass leaves it out. Two of
      // them are damage at the first, and a 0x1A with a line break behind
      // it is a word like any other.
      {.name = "list_passes_over_a_last_end_of_file_mark",
       .data_before = cat(kTwoRecords, "\x1A"),
       .input = "2\n0\n",
       .output = cat(kMenu, kTwoRecordsListed, kPause, kMenu),
       .data_after = cat(kTwoRecords, "\x1A"),
       .exact_data_file = true},
      {.name = "add_writes_its_record_in_place_of_a_last_end_of_file_mark",
       .data_before = cat(kFirstRecord, "\x1A"),
       .input = "1\n0\nMotor oil\n120\n0\n",
       .output = cat(kMenu, kAddDialogue, kMenu),
       .data_after = kExampleFile,
       .exact_data_file = true},
      {.name = "add_after_a_mark_right_behind_the_last_terminator",
       .data_before = cat(
           kFirstRecord.substr(0, kFirstRecord.size() - kLf.size()), "\x1A"),
       .input = "1\n0\nMotor oil\n120\n0\n",
       .output = cat(kMenu, kAddDialogue, kMenu),
       .data_after = kExampleFile,
       .exact_data_file = true},
      {.name = "add_to_a_cr_lf_file_that_copy_a_ended_with_a_mark",
       .data_before = cat(with_crlf(kFirstRecord), "\x1A"),
       .input = "1\n0\nMotor oil\n120\n0\n",
       .output = cat(kMenu, kAddDialogue, kMenu),
       .data_after = with_crlf(kExampleFile),
       .exact_data_file = true},
      {.name = "pass_leaves_out_a_last_end_of_file_mark",
       .data_before = cat(kTwoRecords, "\x1A"),
       .input = kListAddListInput,
       .output = list_add_list_output(),
       .data_after = kTwoRecordsAfterAdding},
      {.name = "two_end_of_file_marks_are_damage_at_the_first",
       .data_before = cat(kTwoRecords, "\x1A\x1A"),
       .input = "2\n1\n1\nPetrol\n50\n5\n1\n7\n0\n",
       .output =
           cat(kMenu, kTwoRecordsListed, kDamagedAtLine, "7", kRestNotListed,
               kPause, kMenu, kAddDialogue, kDamagedAtLine, "7", kNotAdded,
               kPause, kMenu, kNumberPrompt,
               "Adding volume to POL \xB9"
               "1\n",
               kAddVolumePrompt, kDamagedAtLine, "7", kNothingChanged, kPause,
               kMenu),
       .data_after = cat(kTwoRecords, "\x1A\x1A"),
       .exact_data_file = true},
      {.name = "a_mark_with_a_line_break_behind_it_is_damage",
       .data_before = cat(kTwoRecords, "\x1A\n"),
       .input = "2\n0\n",
       .output = cat(kMenu, kTwoRecordsListed, kDamagedAtLine, "7",
                     kRestNotListed, kPause, kMenu),
       .data_after = cat(kTwoRecords, "\x1A\n"),
       .exact_data_file = true},
      // Input that is not a terminal is never read by the pause: all of it
      // reaches the answers after the list.
      {.name = "pause_reads_nothing_of_piped_input",
       .data_before = kTwoRecords,
       .input = cat("2\n1\n1\n", kLongName, "\n5\n0\n"),
       .output =
           cat(kMenu, kTwoRecordsListed, kPause, kMenu, kAddDialogue, kMenu),
       .data_after = cat(kTwoRecords,
                         record_text(written_words(3, true, 5, 0, kLongName))),
       .input_through_pipe = true},
      {.name = "add_creates_a_missing_data_file_then_list_shows_the_record",
       .input = "1\n1\nDiesel fuel\n45\n2\n0\n",
       .output = cat(kMenu, kAddDialogue, kMenu,
                     "POL \xB9"
                     "1.\tDiesel fuel \tFuel.\tPrice: 45.\tVolume: 0\n",
                     kPause, kMenu),
       .data_after = record_text(written_words(1, true, 45, 0, "Diesel fuel"))},
      {.name = "add_stores_the_name_as_typed_and_list_shows_it_as_read",
       .data_before = kTwoRecords,
       .input = "1\n0\n  Gear \t oil\n80\n2\n0\n",
       .output = cat(kMenu, kAddDialogue, kMenu,
                     "POL \xB9"
                     "1.\tDiesel fuel \tFuel.\tPrice: 45.\tVolume: 1000\n"
                     "POL \xB9"
                     "2.\tMotor oil \tLubricant.\tPrice: 120.\tVolume: 300\n"
                     "POL \xB9"
                     "3.\tGear oil \tLubricant.\tPrice: 80.\tVolume: 0\n",
                     kPause, kMenu),
       .data_after = cat(kTwoRecords, record_text(written_words(
                                          3, false, 80, 0, "  Gear \t oil")))},
      {.name = "add_takes_the_rest_of_the_flag_line_as_the_name",
       .input = "1\n1 Kerosene\n60\n0\n",
       .output = cat(kMenu, kAddDialogue, kMenu),
       .data_after = record_text(written_words(1, true, 60, 0, " Kerosene"))},
      {.name = "add_skips_empty_lines_at_the_name_prompt",
       .input = "1\n1\n\n\n\nKerosene\n60\n0\n",
       .output = cat(kMenu, kAddDialogue, kMenu),
       .data_after = record_text(written_words(1, true, 60, 0, "Kerosene"))},
      {.name = "add_numbers_one_past_the_largest_stored_number",
       .data_before = records_text({written_words(5, true, 10, 0, "Petrol "),
                                    written_words(2, false, 20, 0, "Grease ")}),
       .input = "1\n0\nGear oil\n30\n0\n",
       .output = cat(kMenu, kAddDialogue, kMenu),
       .data_after =
           records_text({written_words(5, true, 10, 0, "Petrol "),
                         written_words(2, false, 20, 0, "Grease "),
                         written_words(6, false, 30, 0, "Gear oil")})},
      {.name = "add_refuses_a_bad_flag_a_name_with_a_tag_and_a_bad_price",
       .input = "1\n2\n1\n<b>bold\nPetrol <x>\nPetrol\n-5\nabc\n"
                "4294967296\n4294967295\n0\n",
       .output =
           cat(kMenu, kAddHeader, kFlagPrompt, kFlagHint, kFlagPrompt,
               kNamePrompt, kNameHint, kNamePrompt, kNameHint, kNamePrompt,
               kPricePrompt, kUnsignedHint, kPricePrompt, kUnsignedHint,
               kPricePrompt, kUnsignedHint, kPricePrompt, kMenu),
       .data_after =
           record_text(written_words(1, true, 4294967295, 0, "Petrol"))},
      // A control character typed in a name would reach every terminal
      // that lists it; a tab is a blank and stays.
      {.name = "add_refuses_a_name_with_a_control_character",
       .input = "1\n1\nBad\x1B]0;pwned\x07name\nOil\x7F\nDiesel\tfuel\n45\n0\n",
       .output = cat(kMenu, kAddHeader, kFlagPrompt, kNamePrompt,
                     kControlCharacterHint, kNamePrompt, kControlCharacterHint,
                     kNamePrompt, kPricePrompt, kMenu),
       .data_after =
           record_text(written_words(1, true, 45, 0, "Diesel\tfuel"))},
      // Names stored by hand with control characters: through a pipe the
      // list gives their bytes as stored, a record in the written form and
      // one spaced by hand alike.
      {.name = "list_through_a_pipe_gives_control_characters_as_stored",
       .data_before = kControlCharacterRecords,
       .input = "2\n0\n",
       .output = cat(kMenu, kControlCharacterRecordsListed, kPause, kMenu),
       .data_after = kControlCharacterRecords,
       .exact_data_file = true,
       .output_through_pipe = true},
      {.name = "add_refuses_a_flag_with_a_letter_behind_it_and_takes_minus_0",
       .input = "1\n1x\n-0\nGrease\n30\n0\n",
       .output = cat(kMenu, kAddHeader, kFlagPrompt, kFlagHint, kFlagPrompt,
                     kNamePrompt, kPricePrompt, kMenu),
       .data_after = record_text(written_words(1, false, 30, 0, "Grease"))},
      {.name = "add_takes_a_plus_sign_and_leading_zeros",
       .input = "1\n+0\nGrease\n+0042\n0\n",
       .output = cat(kMenu, kAddDialogue, kMenu),
       .data_after = record_text(written_words(1, false, 42, 0, "Grease"))},
      {.name = "add_when_no_number_is_left",
       .data_before = record_text(
           written_words(4294967295, true, 45, 1000, "Diesel fuel ")),
       .input = "1\n1\nPetrol\n50\n0\n",
       .output = cat(kMenu, kAddDialogue, cat(kNumbersExhausted, kNotAdded),
                     kPause, kMenu),
       .data_after = record_text(
           written_words(4294967295, true, 45, 1000, "Diesel fuel "))},
      {.name = "list_of_a_missing_data_file_shows_only_the_pause",
       .input = "2\n0\n",
       .output = cat(kMenu, kPause, kMenu)},
      {.name = "list_of_an_empty_data_file_shows_only_the_pause",
       .data_before = "",
       .input = "2\n0\n",
       .output = cat(kMenu, kPause, kMenu),
       .data_after = ""},
      {.name = "list_shows_the_records_in_file_order_as_read",
       // Literal: a CR LF record among LF ones, a blank name, a name on
       // the number line and blank lines at the end are the point.
       .data_before = "2 0 120 300\nMotor  oil\n<br/>\n"
                      "1 1 45 4294967295\r\nDiesel\tfuel\r\n<br/>\r\n"
                      "3 1 7 0\n   \n<br/>\n"
                      "4 1 8 9 \xC4\xE8\xE7\xE5\xEB\n<br/>\n\n \n",
       .input = "2\n0\n",
       .output = cat(kMenu,
                     "POL \xB9"
                     "2.\tMotor oil \tLubricant.\tPrice: 120.\tVolume: 300\n"
                     "POL \xB9"
                     "1.\tDiesel fuel \tFuel.\tPrice: 45.\tVolume: 4294967295\n"
                     "POL \xB9"
                     "3.\t\tFuel.\tPrice: 7.\tVolume: 0\n"
                     "POL \xB9"
                     "4.\t\xC4\xE8\xE7\xE5\xEB \tFuel.\tPrice: 8.\tVolume: 9\n",
                     kPause, kMenu),
       .data_after = "2 0 120 300\nMotor  oil\n<br/>\n"
                     "1 1 45 4294967295\r\nDiesel\tfuel\r\n<br/>\r\n"
                     "3 1 7 0\n   \n<br/>\n"
                     "4 1 8 9 \xC4\xE8\xE7\xE5\xEB\n<br/>\n\n \n"},

      // A fuel flag written "-0" by hand is 0, as at the console.
      {.name = "list_reads_flag_words_minus_0_and_plus_1",
       .data_before = records_text({{"1", "-0", "45", "1000", "Grease"},
                                    {"2", "+1", "5", "7", "Petrol"}}),
       .input = "2\n0\n",
       .output = cat(kMenu,
                     "POL \xB9"
                     "1.\tGrease \tLubricant.\tPrice: 45.\tVolume: 1000\n"
                     "POL \xB9"
                     "2.\tPetrol \tFuel.\tPrice: 5.\tVolume: 7\n",
                     kPause, kMenu),
       .data_after = records_text({{"1", "-0", "45", "1000", "Grease"},
                                   {"2", "+1", "5", "7", "Petrol"}})},

      // A record cut off at the end of the data is damage at its line,
      // whatever the reader's buffer holds past the data.
      {.name = "list_shows_a_cut_off_cr_lf_record_as_damage",
       .data_before = kCutCrLf,
       .input = "2\n0\n",
       .output = cat(kMenu, listed_1_1_1(1), listed_1_1_1(3), kDamagedAtLine,
                     "7", kRestNotListed, kPause, kMenu),
       .data_after = kCutCrLf,
       .exact_data_file = true},
      {.name = "pass_refuses_a_data_file_with_a_cut_off_cr_lf_record",
       .data_before = kCutCrLf,
       .input = "5\n1\n1\n0\n",
       .output = cat(kMenu, kNumberPrompt, cat(kAddVolumeHeader, "1\n"),
                     kAddVolumePrompt, kDamagedAtLine, "7", kNothingChanged,
                     kPause, kMenu),
       .data_after = kCutCrLf,
       .exact_data_file = true},
      {.name = "list_of_a_thousand_records_shows_a_cut_off_last_one_as_damage",
       .data_before = thousand_cut_cr_lf(),
       .input = "2\n5\n780\n1\n0\n",
       .output = cat(kMenu, thousand_cut_cr_lf_listed(), kDamagedAtLine, "2998",
                     kRestNotListed, kPause, kMenu, kNumberPrompt,
                     cat(kAddVolumeHeader, "780\n"), kAddVolumePrompt,
                     kDamagedAtLine, "2998", kNothingChanged, kPause, kMenu),
       .data_after = thousand_cut_cr_lf(),
       .exact_data_file = true},

      // A pass for a number that no record has changes nothing, however
      // unlike the written form the records are.
      {.name = "pass_for_a_number_no_record_has_leaves_data_txt_as_it_is",
       .data_before =
           record_text({"045", "1", "45", "1000", "Diesel  fuel"}, kCrLf),
       .input = "5\n2\n1\n0\n",
       .output = cat(kMenu, kNumberPrompt, cat(kAddVolumeHeader, "2\n"),
                     kAddVolumePrompt, kNoSuchRecord, "2.\n", kPause, kMenu),
       .data_after =
           record_text({"045", "1", "45", "1000", "Diesel  fuel"}, kCrLf),
       .exact_data_file = true},

      // Change.
      {.name = "change_gives_the_record_the_new_name_and_price",
       .data_before = kHandWritten,
       .input = "3\n2\n  Synthetic   oil\n150\n0\n",
       .output = cat(kMenu, kNumberPrompt, cat(kChangeHeader, "2\n"),
                     kNewNamePrompt, kNewPricePrompt, kChanged, kPause, kMenu),
       .data_after =
           records_text({written_words(1, true, 45, 1000, "Diesel fuel "),
                         written_words(2, false, 150, 300, "  Synthetic   oil"),
                         written_words(3, true, 60, 5, "Kerosene ")})},
      {.name = "change_typed_ahead_on_the_menu_line",
       .data_before = record_text(written_words(7, false, 10, 20, "Gear oil ")),
       .input = "3 007 Hypoid oil\n99\n0\n",
       .output = cat(kMenu, kNumberPrompt, cat(kChangeHeader, "7\n"),
                     kNewNamePrompt, kNewPricePrompt, kChanged, kPause, kMenu),
       .data_after =
           record_text(written_words(7, false, 99, 20, " Hypoid oil"))},
      {.name = "change_gives_every_record_with_the_number_the_new_values",
       .data_before = kDuplicates,
       .input = "3\n3\nJet fuel\n5\n0\n",
       .output = cat(kMenu, kNumberPrompt, cat(kChangeHeader, "3\n"),
                     kNewNamePrompt, kNewPricePrompt, kChanged, kPause, kMenu),
       .data_after = records_text({written_words(3, true, 5, 5, "Jet fuel"),
                                   written_words(4, false, 20, 2, "Grease "),
                                   written_words(3, false, 5, 1, "Jet fuel")})},
      {.name = "change_refuses_a_name_with_a_tag_and_a_minus_price",
       .data_before = kTwoRecords,
       .input = "3\n1\nBio <br/> diesel\nBiodiesel\n-1\n7\n0\n",
       .output = cat(kMenu, kNumberPrompt, cat(kChangeHeader, "1\n"),
                     kNewNamePrompt, kNameHint, kNewNamePrompt, kNewPricePrompt,
                     kUnsignedHint, kNewPricePrompt, kChanged, kPause, kMenu),
       .data_after =
           records_text({written_words(1, true, 7, 1000, "Biodiesel"),
                         written_words(2, false, 120, 300, "Motor oil ")})},
      // Redirected input is taken byte for byte on every system: a CR LF
      // is one line break, and a byte 0x1A, which a Windows program reading
      // in text mode takes for the end of its input, is a byte of its line:
      // a control character, for which the name is asked again.
      {.name = "change_reads_on_after_a_name_holding_byte_1a",
       .data_before = kFirstRecord,
       .input = "3 1\r\ngas\x1A oil\r\ngas oil\r\n50\r\n2\r\n0\r\n",
       .output = cat(kMenu, kNumberPrompt, cat(kChangeHeader, "1\n"),
                     kNewNamePrompt, kControlCharacterHint, kNewNamePrompt,
                     kNewPricePrompt, kChanged, kPause, kMenu,
                     "POL \xB9"
                     "1.\tgas oil \tFuel.\tPrice: 50.\tVolume: 1000\n",
                     kPause, kMenu),
       .data_after = record_text(written_words(1, true, 50, 1000, "gas oil"))},
      // At the menu, a line of a byte 0x1A alone is no choice: the menu is
      // shown again, and the input goes on.
      {.name = "byte_1a_at_the_start_of_piped_input_does_not_end_it",
       .data_before = kTwoRecords,
       .input = "\x1A\r\n2\r\n\x1A\r\n0\r\n",
       .output = cat(kMenu, kMenu, kTwoRecordsListed, kPause, kMenu, kMenu),
       .data_after = kTwoRecords,
       .exact_data_file = true,
       .input_through_pipe = true},
      {.name = "change_of_a_number_that_no_record_has",
       .data_before = kTwoRecords,
       .input = "3\n9\nPetrol\n5\n0\n",
       .output =
           cat(kMenu, kNumberPrompt, cat(kChangeHeader, "9\n"), kNewNamePrompt,
               kNewPricePrompt, kNoSuchRecord, "9.\n", kPause, kMenu),
       .data_after = kTwoRecords},
      {.name = "change_without_a_data_file",
       .input = "3\n1\nPetrol\n5\n0\n",
       .output =
           cat(kMenu, kNumberPrompt, cat(kChangeHeader, "1\n"), kNewNamePrompt,
               kNewPricePrompt, kNoSuchRecord, "1.\n", kPause, kMenu)},

      // Delete.
      {.name = "delete_removes_the_record",
       .data_before = kHandWritten,
       .input = "4\n2\n0\n",
       .output = cat(kMenu, kNumberPrompt, kDeleted, kPause, kMenu),
       .data_after =
           records_text({written_words(1, true, 45, 1000, "Diesel fuel "),
                         written_words(3, true, 60, 5, "Kerosene ")})},
      {.name = "delete_removes_every_record_with_the_number",
       .data_before = kDuplicates,
       .input = "4\n3\n0\n",
       .output = cat(kMenu, kNumberPrompt, kDeleted, kPause, kMenu),
       .data_after = record_text(written_words(4, false, 20, 2, "Grease "))},
      {.name = "delete_of_the_only_record_leaves_an_empty_data_file",
       .data_before = kFirstRecord,
       .input = "4\n1\n0\n",
       .output = cat(kMenu, kNumberPrompt, kDeleted, kPause, kMenu),
       .data_after = ""},
      {.name = "add_after_deleting_the_only_record_gets_number_1",
       .data_before = kFirstRecord,
       .input = "4\n1\n1\n0\nGrease\n30\n0\n",
       .output = cat(kMenu, kNumberPrompt, kDeleted, kPause, kMenu,
                     kAddDialogue, kMenu),
       .data_after = record_text(written_words(1, false, 30, 0, "Grease"))},
      {.name = "add_after_a_delete_gives_no_number_still_stored",
       .data_before = kTwoRecords,
       .input = "4\n1\n1\n1\nPetrol\n50\n2\n0\n",
       .output = cat(kMenu, kNumberPrompt, kDeleted, kPause, kMenu,
                     kAddDialogue, kMenu,
                     "POL \xB9"
                     "2.\tMotor oil \tLubricant.\tPrice: 120.\tVolume: 300\n"
                     "POL \xB9"
                     "3.\tPetrol \tFuel.\tPrice: 50.\tVolume: 0\n",
                     kPause, kMenu),
       .data_after =
           records_text({written_words(2, false, 120, 300, "Motor oil "),
                         written_words(3, true, 50, 0, "Petrol")})},
      {.name = "delete_of_a_number_that_no_record_has",
       .data_before = kTwoRecords,
       .input = "4\n0\n0\n",
       .output =
           cat(kMenu, kNumberPrompt, kNoSuchRecord, "0.\n", kPause, kMenu),
       .data_after = kTwoRecords},
      {.name = "delete_without_a_data_file",
       .input = "4\n1\n0\n",
       .output =
           cat(kMenu, kNumberPrompt, kNoSuchRecord, "1.\n", kPause, kMenu)},
      {.name = "delete_with_the_number_ending_the_input",
       .data_before = kTwoRecords,
       .input = "4\n1",
       .output = cat(kMenu, kNumberPrompt, kDeleted, kPause, kMenu),
       .data_after =
           record_text(written_words(2, false, 120, 300, "Motor oil "))},
      {.name = "stale_temp_file_does_not_reach_the_data_file",
       .data_before = kTwoRecords,
       .temp_before = record_text(written_words(9, true, 1, 1, "Stale ")),
       .input = "4\n2\n0\n",
       .output = cat(kMenu, kNumberPrompt, kDeleted, kPause, kMenu),
       .data_after = kFirstRecord},

      // Add volume.
      {.name = "add_volume_adds_to_the_record",
       .data_before = kHandWritten,
       .input = "5\n2\n250\n0\n",
       .output = cat(kMenu, kNumberPrompt, cat(kAddVolumeHeader, "2\n"),
                     kAddVolumePrompt, kVolumeAdded, kPause, kMenu),
       .data_after =
           records_text({written_words(1, true, 45, 1000, "Diesel fuel "),
                         written_words(2, false, 120, 550, "Motor oil "),
                         written_words(3, true, 60, 5, "Kerosene ")})},
      {.name = "add_volume_of_0_changes_no_volume",
       .data_before = kTwoRecords,
       .input = "5\n1\n0\n0\n",
       .output = cat(kMenu, kNumberPrompt, cat(kAddVolumeHeader, "1\n"),
                     kAddVolumePrompt, kVolumeAdded, kPause, kMenu),
       .data_after = kTwoRecords},
      {.name = "add_volume_adds_to_every_record_with_the_number",
       .data_before = kDuplicates,
       .input = "5\n3\n10\n0\n",
       .output = cat(kMenu, kNumberPrompt, cat(kAddVolumeHeader, "3\n"),
                     kAddVolumePrompt, kVolumeAdded, kPause, kMenu),
       .data_after =
           records_text({written_words(3, true, 10, 15, "Aviation fuel "),
                         written_words(4, false, 20, 2, "Grease "),
                         written_words(3, false, 30, 11, "Gear oil ")})},
      {.name = "add_volume_up_to_the_largest_volume",
       .data_before =
           record_text(written_words(1, true, 45, 4294967200, "Diesel fuel ")),
       .input = "5\n1\n95\n0\n",
       .output = cat(kMenu, kNumberPrompt, cat(kAddVolumeHeader, "1\n"),
                     kAddVolumePrompt, kVolumeAdded, kPause, kMenu),
       .data_after =
           record_text(written_words(1, true, 45, 4294967295, "Diesel fuel "))},
      {.name = "add_volume_beyond_the_largest_volume_changes_nothing",
       .data_before =
           record_text(written_words(1, true, 45, 4294967200, "Diesel  fuel")),
       .input = "5\n1\n96\n0\n",
       .output = cat(kMenu, kNumberPrompt, cat(kAddVolumeHeader, "1\n"),
                     kAddVolumePrompt, kVolumeTooLarge, kPause, kMenu),
       .data_after =
           record_text(written_words(1, true, 45, 4294967200, "Diesel  fuel"))},
      {.name = "add_volume_beyond_the_largest_volume_of_a_later_duplicate",
       .data_before =
           records_text({written_words(3, true, 10, 5, "Aviation fuel"),
                         written_words(3, false, 30, 4294967295, "Gear oil")}),
       .input = "5\n3\n1\n0\n",
       .output = cat(kMenu, kNumberPrompt, cat(kAddVolumeHeader, "3\n"),
                     kAddVolumePrompt, kVolumeTooLarge, kPause, kMenu),
       .data_after =
           records_text({written_words(3, true, 10, 5, "Aviation fuel"),
                         written_words(3, false, 30, 4294967295, "Gear oil")})},
      {.name = "add_volume_refuses_a_minus_amount",
       .data_before = kTwoRecords,
       .input = "5\n1\n-5\n5\n0\n",
       .output = cat(kMenu, kNumberPrompt, cat(kAddVolumeHeader, "1\n"),
                     kAddVolumePrompt, kUnsignedHint, kAddVolumePrompt,
                     kVolumeAdded, kPause, kMenu),
       .data_after =
           records_text({written_words(1, true, 45, 1005, "Diesel fuel "),
                         written_words(2, false, 120, 300, "Motor oil ")})},
      // An amount is one word: none of these is taken in part.
      {.name = "add_volume_refuses_amounts_typed_with_separators_or_letters",
       .data_before = kTwoRecords,
       .input = "5\n2\n1,000\n12abc\n1.5\n7-\n5\n0\n",
       .output =
           cat(kMenu, kNumberPrompt, cat(kAddVolumeHeader, "2\n"),
               kAddVolumePrompt, kUnsignedHint, kAddVolumePrompt, kUnsignedHint,
               kAddVolumePrompt, kUnsignedHint, kAddVolumePrompt, kUnsignedHint,
               kAddVolumePrompt, kVolumeAdded, kPause, kMenu),
       .data_after = kTwoRecordsAfterAdding},
      {.name = "add_volume_to_a_number_that_no_record_has",
       .data_before = kTwoRecords,
       .input = "5\n3\n10\n0\n",
       .output = cat(kMenu, kNumberPrompt, cat(kAddVolumeHeader, "3\n"),
                     kAddVolumePrompt, kNoSuchRecord, "3.\n", kPause, kMenu),
       .data_after = kTwoRecords},
      {.name = "add_volume_without_a_data_file",
       .input = "5\n1\n10\n0\n",
       .output = cat(kMenu, kNumberPrompt, cat(kAddVolumeHeader, "1\n"),
                     kAddVolumePrompt, kNoSuchRecord, "1.\n", kPause, kMenu)},

      // Subtract volume.
      {.name = "subtract_volume_takes_from_the_record",
       .data_before = kHandWritten,
       .input = "6\n1\n300\n0\n",
       .output = cat(kMenu, kNumberPrompt, cat(kSubtractVolumeHeader, "1\n"),
                     kSubtractVolumePrompt, kVolumeSubtracted, kPause, kMenu),
       .data_after =
           records_text({written_words(1, true, 45, 700, "Diesel fuel "),
                         written_words(2, false, 120, 300, "Motor oil "),
                         written_words(3, true, 60, 5, "Kerosene ")})},
      {.name = "subtract_volume_of_exactly_the_volume_leaves_0",
       .data_before = kTwoRecords,
       .input = "6\n2\n300\n0\n",
       .output = cat(kMenu, kNumberPrompt, cat(kSubtractVolumeHeader, "2\n"),
                     kSubtractVolumePrompt, kVolumeSubtracted, kPause, kMenu),
       .data_after =
           records_text({written_words(1, true, 45, 1000, "Diesel fuel "),
                         written_words(2, false, 120, 0, "Motor oil ")})},
      {.name = "subtract_volume_of_0_from_0",
       .data_before = record_text(written_words(1, false, 10, 0, "Grease ")),
       .input = "6\n1\n0\n0\n",
       .output = cat(kMenu, kNumberPrompt, cat(kSubtractVolumeHeader, "1\n"),
                     kSubtractVolumePrompt, kVolumeSubtracted, kPause, kMenu),
       .data_after = record_text(written_words(1, false, 10, 0, "Grease "))},
      {.name = "subtract_volume_of_one_more_than_the_volume_is_refused",
       .data_before = kHandWritten,
       .input = "6\n2\n301\n0\n",
       .output = cat(kMenu, kNumberPrompt, cat(kSubtractVolumeHeader, "2\n"),
                     kSubtractVolumePrompt, kVolumeShort, kPause, kMenu),
       .data_after = kHandWritten},
      {.name = "subtract_volume_from_every_record_with_the_number",
       .data_before = kDuplicates,
       .input = "6\n3\n1\n0\n",
       .output = cat(kMenu, kNumberPrompt, cat(kSubtractVolumeHeader, "3\n"),
                     kSubtractVolumePrompt, kVolumeSubtracted, kPause, kMenu),
       .data_after =
           records_text({written_words(3, true, 10, 4, "Aviation fuel "),
                         written_words(4, false, 20, 2, "Grease "),
                         written_words(3, false, 30, 0, "Gear oil ")})},
      {.name = "subtract_volume_with_a_short_duplicate_changes_nothing",
       .data_before = kDuplicates,
       .input = "6\n3\n2\n0\n",
       .output = cat(kMenu, kNumberPrompt, cat(kSubtractVolumeHeader, "3\n"),
                     kSubtractVolumePrompt, kVolumeShort, kPause, kMenu),
       .data_after = kDuplicates},
      {.name = "subtract_volume_refuses_a_minus_amount",
       .data_before = kTwoRecords,
       .input = "6\n2\n-5\n5\n0\n",
       .output = cat(kMenu, kNumberPrompt, cat(kSubtractVolumeHeader, "2\n"),
                     kSubtractVolumePrompt, kUnsignedHint,
                     kSubtractVolumePrompt, kVolumeSubtracted, kPause, kMenu),
       .data_after =
           records_text({written_words(1, true, 45, 1000, "Diesel fuel "),
                         written_words(2, false, 120, 295, "Motor oil ")})},
      {.name = "subtract_volume_from_a_number_that_no_record_has",
       .data_before = kTwoRecords,
       .input = "6\n3\n10\n0\n",
       .output =
           cat(kMenu, kNumberPrompt, cat(kSubtractVolumeHeader, "3\n"),
               kSubtractVolumePrompt, kNoSuchRecord, "3.\n", kPause, kMenu),
       .data_after = kTwoRecords},
      {.name = "subtract_volume_without_a_data_file",
       .input = "6\n1\n10\n0\n",
       .output =
           cat(kMenu, kNumberPrompt, cat(kSubtractVolumeHeader, "1\n"),
               kSubtractVolumePrompt, kNoSuchRecord, "1.\n", kPause, kMenu)},
      {.name = "bad_record_number_is_refused_and_asked_again",
       .data_before = kTwoRecords,
       .input = "6\n-2\nabc\n4294967296\n2\n1\n0\n",
       .output = cat(kMenu, kNumberPrompt, kUnsignedHint, kNumberPrompt,
                     kUnsignedHint, kNumberPrompt, kUnsignedHint, kNumberPrompt,
                     cat(kSubtractVolumeHeader, "2\n"), kSubtractVolumePrompt,
                     kVolumeSubtracted, kPause, kMenu),
       .data_after =
           records_text({written_words(1, true, 45, 1000, "Diesel fuel "),
                         written_words(2, false, 120, 299, "Motor oil ")})},

      // The menu itself.
      {.name = "menu_shows_itself_again_after_unknown_choices",
       .data_before = kHandWritten,
       .input = cat(unknown_menu_choice(), "\n-1\n100\nabc\n99999999999\n0\n"),
       .output = cat(kMenu, kMenu, kMenu, kMenu, kMenu, kMenu),
       .data_after = kHandWritten},
      {.name = "menu_discards_choices_with_letters_behind_them",
       .data_before = kHandWritten,
       .input = "3abc\n2x\n4-1\n0\n",
       .output = cat(kMenu, kMenu, kMenu, kMenu),
       .data_after = kHandWritten},
      {.name = "menu_waits_past_empty_and_blank_lines",
       .input = "\n\n  \n\t\n0\n",
       .output = cat(kMenu)},
      {.name = "menu_takes_leading_zeros_a_plus_sign_and_blanks",
       .input = "01\n1\nPetrol\n50\n  +1\n0\nGrease\n30\n0\n",
       .output = cat(kMenu, kAddDialogue, kMenu, kAddDialogue, kMenu),
       .data_after = records_text({written_words(1, true, 50, 0, "Petrol"),
                                   written_words(2, false, 30, 0, "Grease")})},
      {.name = "menu_runs_every_choice_in_one_session",
       .input = "1\n1\nDiesel fuel\n45\n"
                "1\n0\nMotor oil\n120\n"
                "5\n1\n1000\n"
                "6\n1\n1\n"
                "3\n2\nSynthetic oil\n150\n"
                "2\n"
                "4\n1\n"
                "2\n"
                "0\n"
                "1\n1\nNever added\n1\n",
       .output =
           cat(kMenu, kAddDialogue, kMenu, kAddDialogue, kMenu, kNumberPrompt,
               cat(kAddVolumeHeader, "1\n"), kAddVolumePrompt, kVolumeAdded,
               kPause, kMenu, kNumberPrompt, cat(kSubtractVolumeHeader, "1\n"),
               kSubtractVolumePrompt, kVolumeSubtracted, kPause, kMenu,
               kNumberPrompt, cat(kChangeHeader, "2\n"), kNewNamePrompt,
               kNewPricePrompt, kChanged, kPause, kMenu,
               "POL \xB9"
               "1.\tDiesel fuel \tFuel.\tPrice: 45.\tVolume: 999\n"
               "POL \xB9"
               "2.\tSynthetic oil \tLubricant.\tPrice: 150.\tVolume: 0\n",
               kPause, kMenu, kNumberPrompt, kDeleted, kPause, kMenu,
               "POL \xB9"
               "2.\tSynthetic oil \tLubricant.\tPrice: 150.\tVolume: 0\n",
               kPause, kMenu),
       .data_after =
           record_text(written_words(2, false, 150, 0, "Synthetic oil "))},

      // A script written on Windows, its lines ended by CR LF: each CR
      // belongs to its line break, on every system.
      {.name = "script_with_cr_lf_line_breaks",
       .data_before = kTwoRecords,
       .input = "1\r\n1\r\nKerosene\r\n60\r\n"
                "5\r\n3\r\n10\r\n"
                "3 3\r\nJet fuel\r\n70\r\n"
                "2\r\n0\r\n",
       .output = cat(kMenu, kAddDialogue, kMenu, kNumberPrompt,
                     cat(kAddVolumeHeader, "3\n"), kAddVolumePrompt,
                     kVolumeAdded, kPause, kMenu, kNumberPrompt,
                     cat(kChangeHeader, "3\n"), kNewNamePrompt, kNewPricePrompt,
                     kChanged, kPause, kMenu, kTwoRecordsListed,
                     "POL \xB9"
                     "3.\tJet fuel \tFuel.\tPrice: 70.\tVolume: 10\n",
                     kPause, kMenu),
       .data_after = cat(kTwoRecords, record_text(written_words(3, true, 70, 10,
                                                                "Jet fuel")))},
      {.name = "flag_line_ended_by_cr_lf_gives_no_name_of_a_cr",
       .input = "1\r\n1\r\nDiesel\r\n45\r\n0\r\n",
       .output = cat(kMenu, kAddDialogue, kMenu),
       .data_after = record_text(written_words(1, true, 45, 0, "Diesel"))},

      // The end of the input, at the menu or in the middle of a dialogue:
      // the program ends at once and changes nothing.
      {.name = "end_of_input_at_the_menu",
       .data_before = kHandWritten,
       .input = "",
       .output = cat(kMenu),
       .data_after = kHandWritten},
      {.name = "end_of_input_at_the_menu_after_a_list",
       .data_before = kTwoRecords,
       .input = "2\n",
       .output = cat(kMenu,
                     "POL \xB9"
                     "1.\tDiesel fuel \tFuel.\tPrice: 45.\tVolume: 1000\n"
                     "POL \xB9"
                     "2.\tMotor oil \tLubricant.\tPrice: 120.\tVolume: 300\n",
                     kPause, kMenu),
       .data_after = kTwoRecords},
      {.name = "end_of_input_at_the_fuel_flag",
       .data_before = kHandWritten,
       .input = "1\n",
       .output = cat(kMenu, kAddHeader, kFlagPrompt),
       .data_after = kHandWritten},
      {.name = "end_of_input_at_the_name",
       .data_before = kHandWritten,
       .input = "1\n1\n\n",
       .output = cat(kMenu, kAddHeader, kFlagPrompt, kNamePrompt),
       .data_after = kHandWritten},
      {.name = "end_of_input_at_the_price",
       .data_before = kHandWritten,
       .input = "1\n1\nPetrol\n",
       .output = cat(kMenu, kAddDialogue),
       .data_after = kHandWritten},
      {.name = "end_of_input_at_the_price_after_a_minus_sign",
       .data_before = kHandWritten,
       .input = "1\n1\nPetrol\n-",
       .output = cat(kMenu, kAddDialogue),
       .data_after = kHandWritten},
      {.name = "end_of_input_at_the_record_number",
       .data_before = kHandWritten,
       .input = "4\n",
       .output = cat(kMenu, kNumberPrompt),
       .data_after = kHandWritten},
      {.name = "end_of_input_at_the_new_name",
       .data_before = kHandWritten,
       .input = "3\n1\n",
       .output =
           cat(kMenu, kNumberPrompt, cat(kChangeHeader, "1\n"), kNewNamePrompt),
       .data_after = kHandWritten},
      {.name = "end_of_input_at_the_new_price",
       .data_before = kHandWritten,
       .input = "3\n1\nPetrol\n",
       .output = cat(kMenu, kNumberPrompt, cat(kChangeHeader, "1\n"),
                     kNewNamePrompt, kNewPricePrompt),
       .data_after = kHandWritten},
      {.name = "end_of_input_at_the_adding_volume",
       .data_before = kHandWritten,
       .input = "5\n1\n",
       .output = cat(kMenu, kNumberPrompt, cat(kAddVolumeHeader, "1\n"),
                     kAddVolumePrompt),
       .data_after = kHandWritten},
      {.name = "end_of_input_at_the_substracting_volume_after_a_refusal",
       .data_before = kHandWritten,
       .input = "6\n1\n-5\n",
       .output =
           cat(kMenu, kNumberPrompt, cat(kSubtractVolumeHeader, "1\n"),
               kSubtractVolumePrompt, kUnsignedHint, kSubtractVolumePrompt),
       .data_after = kHandWritten},
  };
}

// The fixture gets its GoogleTest base class through in_test_folder, so the parameter comes from
// WithParamInterface; TestWithParam would bring in a second copy of that base. The file names used
// by the test are relative, which makes the folder part of the setup: a session without
// data_before counts on finding no data.txt there.
class dialogue_test : public in_test_folder,
                      public ::testing::WithParamInterface<session> {};

// Sets up the files, runs the program once to its end, then compares. The checks are EXPECT and
// not ASSERT, so that one run reports a wrong exit status, a wrong output and a wrong file
// together; seeing which of them differ often tells where to look.
TEST_P(dialogue_test, gives_the_expected_output_and_data_file) {
  const session& s = GetParam();
  // Asks whether a value is there, not whether it has any bytes, so an empty string still makes an
  // empty data.txt. The files must be written before the program starts, as its first command may
  // read them.
  if (s.data_before) write_file("data.txt", *s.data_before);
  if (s.temp_before) write_file("temp.txt", *s.temp_before);

  // What a session does not choose, such as the time limit, keeps the default of run_options.
  run_options options;
  // Both flags are passed on separately, because a session about the pause cares how input arrives
  // and one about the list cares where output goes.
  options.input_through_pipe = s.input_through_pipe;
  options.output_through_pipe = s.output_through_pipe;
  // The whole input is handed over with the start, with no waiting for prompts, so each session
  // also runs as a script typed ahead. The files below may be looked at only after this call, when
  // the program has ended and its last change is on disk or was refused.
  const run_result result = run_program(s.input, options);

  // Zero means that no signal ended the program. It is checked apart from the exit status so that
  // a crash is reported as a crash and not merely as a wrong status.
  EXPECT_EQ(result.signal, 0);
  // The same status is demanded of every session, so refused commands, damaged data and input that
  // ends in the middle of a dialogue all count as a normal end. A session that should end with
  // another status would need a field of its own.
  EXPECT_EQ(result.exit_status, 0);
  // Both sides go through as_compared, so that whatever it evens out between the builds is evened
  // out in the expected text too.
  EXPECT_EQ(as_compared(result.output), as_compared(s.output));
  // Compares presence alone, for a plain message when a file is missing or was made without need.
  // Without a data_after the file must not exist; with an empty one it must.
  EXPECT_EQ(file_exists("data.txt"), s.data_after.has_value());
  // The choice matters wherever line breaks are the point of a session. An add to a CR LF file has
  // to append CR LF, and a list or a refused pass must not touch a byte; a comparison that evens
  // out line breaks could let a mixed or converted file pass.
  if (s.exact_data_file) {
    // Raw bytes on both sides, on every build. An absent file and an absent data_after are equal
    // here, so a session without a data file needs no case of its own.
    EXPECT_EQ(read_file("data.txt"), s.data_after);
  } else {
    // For files that a pass may have written anew with the line breaks of its own build. Both
    // sides are converted, so that expected texts can be written once with LF and still match the
    // Windows build.
    EXPECT_EQ(as_compared_file(read_file("data.txt")),
              as_compared_file(s.data_after));
  }
  // No session leaves a temp.txt behind.
  EXPECT_FALSE(file_exists("temp.txt"));
}

// GoogleTest calls sessions() when it registers the tests, after main has started, so the
// namespace-scope strings that the table copies are already initialized. A new entry in the table
// becomes a test without any change here.
INSTANTIATE_TEST_SUITE_P(sessions, dialogue_test,
                         ::testing::ValuesIn(sessions()),
                         [](const ::testing::TestParamInfo<session>& info) {
                           // Names each test after its session instead of its index in the table,
                           // so that adding an entry in the middle does not rename those behind
                           // it, and one session can be picked with --gtest_filter by its name.
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace pol::testing
