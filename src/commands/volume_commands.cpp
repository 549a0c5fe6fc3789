#include "commands/stock_commands.h"

namespace pol {
namespace {

constexpr std::string_view kAddHeader = "Adding volume to POL \xB9";
constexpr std::string_view kAddPrompt = "Input adding volume: ";
constexpr std::string_view kAdded = "Volume was added.\n";
constexpr std::string_view kTooMuch =
    "The volume would exceed 4294967295; nothing was changed.\n";

constexpr std::string_view kSubtractHeader = "Substract the volume of POL \xB9";
constexpr std::string_view kSubtractPrompt = "Input substracting volume: ";
constexpr std::string_view kSubtracted = "Volume was substracted.\n";
constexpr std::string_view kShort =
    "There is not enough of this fuel In the stock.\n";

}  // namespace

void stock_commands::add_volume_command(std::uint32_t number) {
  write_header(kAddHeader, number);
  const std::optional<std::uint32_t> amount = con_.ask_unsigned(kAddPrompt);
  if (!amount) return;
  add_volume_pass(number, *amount);
}

void stock_commands::add_volume_pass(std::uint32_t number,
                                     std::uint32_t amount) {
  run_record_pass(
      number,
      [&](material& record) {
        if (record.increase_volume(amount)) return rewrite_action::write_record;
        con_.write(kTooMuch);
        return rewrite_action::abandon_pass;
      },
      kAdded);
}

void stock_commands::subtract_volume_command(std::uint32_t number) {
  write_header(kSubtractHeader, number);
  const std::optional<std::uint32_t> amount =
      con_.ask_unsigned(kSubtractPrompt);
  if (!amount) return;
  subtract_volume_pass(number, *amount);
}

void stock_commands::subtract_volume_pass(std::uint32_t number,
                                          std::uint32_t amount) {
  run_record_pass(
      number,
      [&](material& record) {
        if (record.decrease_volume(amount)) return rewrite_action::write_record;
        con_.write(kShort);
        return rewrite_action::abandon_pass;
      },
      kSubtracted);
}

}  // namespace pol
