// Test support: the program's fixed console texts, written out here on their
// own, byte for byte, and a helper that joins pieces of expected output.
#ifndef POL_STOCK_TESTS_SUPPORT_PROGRAM_TEXTS_H_
#define POL_STOCK_TESTS_SUPPORT_PROGRAM_TEXTS_H_

#include <algorithm>
#include <string>
#include <string_view>

namespace pol::testing {

// The menu, written at the start of every round of the menu loop. With
// standard output not a terminal, clearing the screen writes nothing.
inline constexpr std::string_view kMenu =
    "Select a variant.\n"
    "1 - add new Pol.\n"
    "2 - see all POL\n"
    "3 - change parameters of POL.\n"
    "4 - delete POL.\n"
    "5 - add some volume of POL.\n"
    "6 - substract some volume of POL.\n"
    "0 - exit\n";

// A choice that the menu does not offer, as the operator types it: one past
// its highest choice, read from kMenu's rows ("<choice> - <text>"), so that
// a new row moves it on.
inline std::string unknown_menu_choice() {
  unsigned long highest = 0;
  std::string_view rows = kMenu.substr(kMenu.find('\n') + 1);
  while (!rows.empty()) {
    const std::string_view row = rows.substr(0, rows.find('\n'));
    highest = std::max(highest, std::stoul(std::string(row)));
    rows.remove_prefix(std::min(rows.size(), row.size() + 1));
  }
  return std::to_string(highest + 1);
}

// The pause's prompt; on a terminal, the line break follows the key press.
inline constexpr std::string_view kPausePrompt =
    "Press any key to continue . . . ";
// The pause with standard input not a terminal: the prompt, then at once the
// line break.
inline constexpr std::string_view kPause = "Press any key to continue . . . \n";

inline constexpr std::string_view kNumberPrompt = "Input the number of POL: ";

inline constexpr std::string_view kAddHeader = "Add new material.\n";
inline constexpr std::string_view kFlagPrompt =
    "Input 1 to add a fuel and 0 to add a lubricant: ";
inline constexpr std::string_view kNamePrompt = "Input a name: ";
inline constexpr std::string_view kPricePrompt =
    "Input the price of one liter: ";
// The whole add dialogue when every answer is taken at once.
inline constexpr std::string_view kAddDialogue =
    "Add new material.\n"
    "Input 1 to add a fuel and 0 to add a lubricant: "
    "Input a name: "
    "Input the price of one liter: ";

inline constexpr std::string_view kNewNamePrompt = "Input new name: ";
inline constexpr std::string_view kNewPricePrompt = "Input new price: ";
inline constexpr std::string_view kAddVolumePrompt = "Input adding volume: ";
inline constexpr std::string_view kSubtractVolumePrompt =
    "Input substracting volume: ";

// Headers of the record commands, each followed by the record's number and
// a line break.
inline constexpr std::string_view kChangeHeader = "Change a POL \xB9";
inline constexpr std::string_view kAddVolumeHeader =
    "Adding volume to POL \xB9";
inline constexpr std::string_view kSubtractVolumeHeader =
    "Substract the volume of POL \xB9";

// How a command ends when it has done its work.
inline constexpr std::string_view kChanged = "Changes were saved.\n";
inline constexpr std::string_view kDeleted = "The record was deleted.\n";
inline constexpr std::string_view kVolumeAdded = "Volume was added.\n";
inline constexpr std::string_view kVolumeSubtracted =
    "Volume was substracted.\n";
inline constexpr std::string_view kVolumeTooLarge =
    "The volume would exceed 4294967295; nothing was changed.\n";
inline constexpr std::string_view kVolumeShort =
    "There is not enough of this fuel In the stock.\n";
// Followed by the number, a full stop and a line break.
inline constexpr std::string_view kNoSuchRecord =
    "There is no POL with number ";

// Why the store failed, each followed by what the command did not do.
inline constexpr std::string_view kDataInUse =
    "data.txt is in use by another pol-stock";
inline constexpr std::string_view kDataReadOnly = "data.txt is read-only";
inline constexpr std::string_view kLockUnusable =
    "data.txt.lock cannot be used";
inline constexpr std::string_view kDataUnreadable = "data.txt cannot be read";
// Followed by the line.
inline constexpr std::string_view kDamagedAtLine =
    "data.txt is damaged at line ";
inline constexpr std::string_view kDataUnwritable =
    "data.txt cannot be written";
inline constexpr std::string_view kNumbersExhausted =
    "No number is left for a new POL";
inline constexpr std::string_view kTempUnwritable =
    "temp.txt cannot be written";
inline constexpr std::string_view kDataNotReplaced =
    "data.txt cannot be replaced";
// A change whose data.txt was replaced by another file (moved over its
// name) while it read it: it commits nothing to either.
inline constexpr std::string_view kDataReplaced =
    "data.txt was replaced during the change";
// A change whose data.txt was written to in place (appended to, or
// overwritten as an editor saves) while it read it: it commits nothing.
inline constexpr std::string_view kDataEdited =
    "data.txt was edited during the change";
// A data.txt that is a symbolic link, or a file of more than one name.
inline constexpr std::string_view kDataIsLink = "data.txt is a link";
// A pass whose move found another file under data.txt and could not put it
// back; each followed by the kept file's name.
inline constexpr std::string_view kMovedInKeptChangeSaved =
    "data.txt was replaced during the change and could not be put back; the "
    "file moved in is kept as ";
inline constexpr std::string_view kMovedInKept =
    "data.txt was replaced during the change; a file moved in is kept as ";
// An append whose record could not be cut away again.
inline constexpr std::string_view kAppendNotUndone =
    "data.txt cannot be written, and the new POL may be in it";
// Followed by the line.
inline constexpr std::string_view kTooLargeAtLine =
    "data.txt holds a record too large for memory at line ";
inline constexpr std::string_view kNotAdded = "; the new POL was not added.\n";
inline constexpr std::string_view kSeeTheList =
    "; see the list before adding it again.\n";
inline constexpr std::string_view kNothingChanged = "; nothing was changed.\n";
inline constexpr std::string_view kChangeSavedAnyway =
    "; the change was saved in data.txt.\n";
inline constexpr std::string_view kRestNotListed =
    "; the records after it are not shown.\n";
inline constexpr std::string_view kNoneListed =
    "; the records are not shown.\n";

inline constexpr std::string_view kUnsignedHint =
    "Please input a whole number from 0 to 4294967295.\n";
inline constexpr std::string_view kFlagHint =
    "Please input 1 for a fuel or 0 for a lubricant.\n";
inline constexpr std::string_view kNameHint =
    "A name may not hold a word that begins with '<'.\n";
inline constexpr std::string_view kControlCharacterHint =
    "A name may not hold a control character.\n";
// At a name prompt on a Windows console, with the console's input code page
// between the two.
inline constexpr std::string_view kUnstorableNameHint =
    "The name holds a letter that code page ";
inline constexpr std::string_view kUnstorableNameHintEnd = " cannot store.\n";

// The numero sign of the program's own texts, as the single byte of
// Windows-1251, and as UTF-8 (U+2116).
inline constexpr std::string_view kNumeroSign = "\xB9";
inline constexpr std::string_view kNumeroSignUtf8 = "\xE2\x84\x96";
// What stands before a record's number in its list line.
inline constexpr std::string_view kListLineStart = "POL \xB9";

// The refusal of an unknown argument on standard error: the start, the
// argument as given, the end.
inline constexpr std::string_view kUnknownArgumentStart =
    "pol-stock: unknown argument '";
inline constexpr std::string_view kUnknownArgumentEnd =
    "'; try 'pol-stock --help'.\n";
// The answer to --version is "pol-stock ", the version in project() of
// CMakeLists.txt, and a line break.
inline constexpr std::string_view kVersionLineStart = "pol-stock ";

// The pieces joined, in order.
template <typename... Pieces>
std::string cat(const Pieces&... pieces) {
  std::string joined;
  (joined.append(std::string_view(pieces)), ...);
  return joined;
}

}  // namespace pol::testing

#endif  // POL_STOCK_TESTS_SUPPORT_PROGRAM_TEXTS_H_
