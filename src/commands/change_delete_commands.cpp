#include <string>

#include "commands/stock_commands.h"

namespace pol {
namespace {

constexpr std::string_view kChangeHeader = "Change a POL \xB9";
constexpr std::string_view kNewNamePrompt = "Input new name: ";
constexpr std::string_view kNewPricePrompt = "Input new price: ";
constexpr std::string_view kChanged = "Changes were saved.\n";
constexpr std::string_view kDeleted = "The record was deleted.\n";

}  // namespace

void stock_commands::change_command(std::uint32_t number) {
  write_header(kChangeHeader, number);
  std::optional<std::string> name = con_.ask_name(kNewNamePrompt);
  if (!name) return;
  const std::optional<std::uint32_t> price = con_.ask_unsigned(kNewPricePrompt);
  if (!price) return;
  change_pass(number, *name, *price);
}

void stock_commands::change_pass(std::uint32_t number,
                                 const std::string& new_name,
                                 std::uint32_t new_price) {
  run_record_pass(
      number,
      [&](material& record) {
        record.set_name_and_price(new_name, new_price);
        return rewrite_action::write_record;
      },
      kChanged);
}

void stock_commands::delete_command(std::uint32_t number) {
  run_record_pass(
      number, [](material&) { return rewrite_action::drop_record; }, kDeleted);
}

}  // namespace pol
