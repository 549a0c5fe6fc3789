/*
 * Runs adding and subtracting through one dialogue and one pass, with a volume_change constant
 * supplying the texts and the material method that differ.
 */
#include "commands/stock_commands.h"
#include "commands/texts.h"

namespace pol {

struct volume_change {
  std::string_view header;
  std::string_view prompt;
  // Changes the record's volume by the amount, or refuses and leaves it.
  bool (material::*apply)(std::uint32_t amount);
  std::string_view done;
  std::string_view refused;
};

namespace {

constexpr volume_change kAddVolume = {
    texts::kAddVolumeHeader, texts::kAddVolumePrompt,
    &material::increase_volume, texts::kVolumeAdded, texts::kVolumeTooLarge};

constexpr volume_change kSubtractVolume = {
    texts::kSubtractVolumeHeader, texts::kSubtractVolumePrompt,
    &material::decrease_volume, texts::kVolumeSubtracted, texts::kVolumeShort};

}  // namespace

void stock_commands::add_volume_command(std::uint32_t number) {
  volume_command(number, kAddVolume);
}

void stock_commands::subtract_volume_command(std::uint32_t number) {
  volume_command(number, kSubtractVolume);
}

void stock_commands::volume_command(std::uint32_t number,
                                    const volume_change& change) {
  write_header(change.header, number);
  const std::optional<std::uint32_t> amount = con_.ask_unsigned(change.prompt);
  // Without an amount the input has ended, so the command returns with neither a pass nor a pause.
  if (!amount) return;
  volume_pass(number, *amount, change);
}

void stock_commands::volume_pass(std::uint32_t number, std::uint32_t amount,
                                 const volume_change& change) {
  run_record_pass(
      number,
      [&](material& record) {
        // The parentheses are needed because a call binds tighter than `.*`.
        if ((record.*change.apply)(amount)) return rewrite_action::write_record;
        con_.write(change.refused);
        // One refusal gives up the whole pass: if two records share the number and hold 50 and 10,
        // subtracting 20 suits the first, but the second refuses and neither changes in data.txt.
        return rewrite_action::abandon_pass;
      },
      change.done);
}

}  // namespace pol
