// The numero sign of the commands' own texts in each form of the console's
// output, and the names of records beside it: as stored, or as the console
// converts them.
#include <string>
#include <string_view>

#include "commands/dialogue.h"
#include "support/record_text.h"

namespace pol::testing {
namespace {

// A name that holds both forms of the sign: it is never the program's text.
const std::string kSignedRecord =
    record_text({"7", "1", "45", "1000", "A-95 \xB9 5 \xE2\x84\x96"});
constexpr std::string_view kSignedName = "A-95 \xB9 5 \xE2\x84\x96 ";

const display_form kUtf8 = {kNumeroSignUtf8};

// Stands for the Windows console's conversion of a name from its code page
// to UTF-8: shows where the console's conversion applies.
void bracketed(std::string_view name, std::string* out) {
  out->append("[").append(name).append("]");
}
const display_form kUtf8Converted = {kNumeroSignUtf8, bracketed};

std::string list_line(std::string_view sign, std::string_view name) {
  return cat("POL ", sign, "7.\t", name, "\tFuel.\tPrice: 45.\tVolume: 1000\n");
}

const dialogue_case kCases[] = {
    {.name = "list_single_byte",
     .run = command::list,
     .input = "",
     .data_before = kSignedRecord,
     .output = cat(list_line(kNumeroSign, kSignedName), kPause),
     .data_after = kSignedRecord},
    {.name = "list_utf8_names_as_stored",
     .run = command::list,
     .input = "",
     .data_before = kSignedRecord,
     .output = cat(list_line(kNumeroSignUtf8, kSignedName), kPause),
     .data_after = kSignedRecord,
     .form = kUtf8},
    {.name = "list_utf8_names_converted",
     .run = command::list,
     .input = "",
     .data_before = kSignedRecord,
     .output =
         cat(list_line(kNumeroSignUtf8, cat("[", kSignedName, "]")), kPause),
     .data_after = kSignedRecord,
     .form = kUtf8Converted},
    {.name = "change_header_utf8",
     .run = command::change,
     .input = "7\nA-98 \xB9 1\n50\n",
     .data_before = kSignedRecord,
     .output = cat(kNumberPrompt, "Change a POL ", kNumeroSignUtf8, "7\n",
                   kNewNamePrompt, kNewPricePrompt, kChanged, kPause),
     .data_after = record_text({"7", "1", "50", "1000", "A-98 \xB9 1"}),
     .form = kUtf8Converted},
    {.name = "add_volume_header_utf8",
     .run = command::add_volume,
     .input = "7\n5\n",
     .data_before = kSignedRecord,
     .output = cat(kNumberPrompt, "Adding volume to POL ", kNumeroSignUtf8,
                   "7\n", kAddVolumePrompt, kVolumeAdded, kPause),
     // A pass writes the name in its read form.
     .data_after =
         record_text({"7", "1", "45", "1005", "A-95 \xB9 5 \xE2\x84\x96 "}),
     .form = kUtf8},
    {.name = "subtract_volume_header_utf8",
     .run = command::subtract_volume,
     .input = "7\n1001\n",
     .data_before = kSignedRecord,
     .output =
         cat(kNumberPrompt, "Substract the volume of POL ", kNumeroSignUtf8,
             "7\n", kSubtractVolumePrompt, kVolumeShort, kPause),
     .data_after = kSignedRecord,
     .temp_after = std::nullopt,
     .form = kUtf8},
    {.name = "subtract_volume_header_single_byte",
     .run = command::subtract_volume,
     .input = "7\n1001\n",
     .data_before = kSignedRecord,
     .output = cat(kNumberPrompt, kSubtractVolumeHeader, "7\n",
                   kSubtractVolumePrompt, kVolumeShort, kPause),
     .data_after = kSignedRecord,
     .temp_after = std::nullopt},
};

class numero_sign_dialogue : public dialogue_test {};

TEST_P(numero_sign_dialogue, writes_the_sign_of_the_console_form) {
  check_dialogue();
}

INSTANTIATE_TEST_SUITE_P(commands, numero_sign_dialogue,
                         ::testing::ValuesIn(kCases), dialogue_name);

}  // namespace
}  // namespace pol::testing
