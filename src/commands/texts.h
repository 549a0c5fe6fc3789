// The stock commands' own console texts, byte for byte: headers, prompts and
// closing lines. Why the store failed is said by failure_sentence
// (store/failure.h); the texts here go on from it. A new command puts its
// texts here.
#ifndef POL_STOCK_COMMANDS_TEXTS_H_
#define POL_STOCK_COMMANDS_TEXTS_H_

#include <string_view>

#include "console/joined_text.h"
#include "store/format.h"

namespace pol::texts {

// Menu choices 3 to 6 first ask for the record they work on.
inline constexpr std::string_view kNumberPrompt = "Input the number of POL: ";
// Followed by the number and a full stop and line break.
inline constexpr std::string_view kNoSuchRecord =
    "There is no POL with number ";
inline constexpr std::string_view kNoSuchRecordEnd = ".\n";

inline constexpr std::string_view kAddHeader = "Add new material.\n";
inline constexpr std::string_view kFlagPrompt =
    "Input 1 to add a fuel and 0 to add a lubricant: ";
inline constexpr std::string_view kNamePrompt = "Input a name: ";
inline constexpr std::string_view kPricePrompt =
    "Input the price of one liter: ";

// Headers of the record commands, each followed by the numero sign
// (console::numero_sign), the record's number and a line break.
inline constexpr std::string_view kChangeHeader = "Change a POL ";
inline constexpr std::string_view kAddVolumeHeader = "Adding volume to POL ";
inline constexpr std::string_view kSubtractVolumeHeader =
    "Substract the volume of POL ";

inline constexpr std::string_view kNewNamePrompt = "Input new name: ";
inline constexpr std::string_view kNewPricePrompt = "Input new price: ";
inline constexpr std::string_view kAddVolumePrompt = "Input adding volume: ";
inline constexpr std::string_view kSubtractVolumePrompt =
    "Input substracting volume: ";

// What a command says when it has done its work.
inline constexpr std::string_view kChanged = "Changes were saved.\n";
inline constexpr std::string_view kDeleted = "The record was deleted.\n";
inline constexpr std::string_view kVolumeAdded = "Volume was added.\n";
inline constexpr std::string_view kVolumeSubtracted =
    "Volume was substracted.\n";

// Why a volume command changed nothing.
inline constexpr std::string_view kVolumeTooLargeParts[] = {
    "The volume would exceed ", kLargestValueText, "; nothing was changed.\n"};
inline constexpr std::string_view kVolumeTooLarge =
    joined_text<kVolumeTooLargeParts>;
inline constexpr std::string_view kVolumeShort =
    "There is not enough of this fuel In the stock.\n";

// What follows a store failure's sentence.
inline constexpr std::string_view kNotAdded = "; the new POL was not added.\n";
// After an append that could not be taken back out of data.txt.
inline constexpr std::string_view kSeeTheList =
    "; see the list before adding it again.\n";
inline constexpr std::string_view kNothingChanged = "; nothing was changed.\n";
// After a pass whose change stands in data.txt although it failed.
inline constexpr std::string_view kChangeSavedAnyway =
    "; the change was saved in data.txt.\n";
inline constexpr std::string_view kRestNotListed =
    "; the records after it are not shown.\n";
inline constexpr std::string_view kNoneListed =
    "; the records are not shown.\n";
// After a failure that left nothing to list.
inline constexpr std::string_view kFullStop = ".\n";

}  // namespace pol::texts

#endif  // POL_STOCK_COMMANDS_TEXTS_H_
