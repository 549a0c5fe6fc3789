/*
 * Turns change and delete into steps for run_record_pass, which writes the outcome and pauses;
 * change asks for its answers first, while delete starts its pass at once.
 */
#include <string>

#include "commands/stock_commands.h"
#include "commands/texts.h"

namespace pol {

void stock_commands::change_command(std::uint32_t number) {
  write_header(texts::kChangeHeader, number);
  std::optional<record_name> name = con_.ask_name(texts::kNewNamePrompt);
  if (!name) return;
  const std::optional<std::uint32_t> price =
      con_.ask_unsigned(texts::kNewPricePrompt);
  if (!price) return;
  // Reached only with both answers in hand, so input ending at either prompt starts no pass.
  change_pass(number, *name, *price);
}

void stock_commands::change_pass(std::uint32_t number,
                                 const record_name& new_name,
                                 std::uint32_t new_price) {
  run_record_pass(
      number,
      [&](material& record) {
        // Several records may share the number, so the name is not moved out.
        record.set_name_and_price(new_name, new_price);
        return rewrite_action::write_record;
      },
      texts::kChanged);
}

void stock_commands::delete_command(std::uint32_t number) {
  run_record_pass(
      number, [](material&) { return rewrite_action::drop_record; },
      texts::kDeleted);
}

}  // namespace pol
