#include "commands/stock_commands.h"

#include <string>

#include "commands/messages.h"
#include "store/material.h"

namespace pol {
namespace {

constexpr std::string_view kNumberPrompt = "Input the number of POL: ";

}  // namespace

void stock_commands::ask_number_and_dispatch(int which) {
  const std::optional<std::uint32_t> number = con_.ask_unsigned(kNumberPrompt);
  if (!number) return;
  switch (which) {
    case 1:
      change_command(*number);
      break;
    case 2:
      delete_command(*number);
      break;
    case 3:
      add_volume_command(*number);
      break;
    case 4:
      subtract_volume_command(*number);
      break;
    default:
      break;
  }
}

void stock_commands::write_header(std::string_view title,
                                  std::uint32_t number) {
  con_.write(title);
  con_.write(to_decimal(number));
  con_.write("\n");
  con_.out().flush();
}

void stock_commands::run_record_pass(std::uint32_t number,
                                     const rewrite_step& step,
                                     std::string_view done) {
  bool found = false;
  const rewrite_result result = rewrite_store([&](material& record) {
    if (record.get_number() != number) return rewrite_action::write_record;
    found = true;
    return step(record);
  });
  const std::string no_such_record =
      "There is no POL with number " + to_decimal(number) + ".\n";
  switch (result.outcome) {
    case rewrite_outcome::completed:
      con_.write(found ? done : no_such_record);
      break;
    case rewrite_outcome::abandoned:
      break;
    case rewrite_outcome::data_missing:
      con_.write(no_such_record);
      break;
    case rewrite_outcome::data_unreadable:
      con_.write("data.txt cannot be read; nothing was changed.\n");
      break;
    case rewrite_outcome::data_damaged:
      con_.write(damaged_at(result.line) + "; nothing was changed.\n");
      break;
    case rewrite_outcome::temp_unwritable:
      con_.write("temp.txt cannot be written; nothing was changed.\n");
      break;
    case rewrite_outcome::replace_failed:
      con_.write("data.txt cannot be replaced; nothing was changed.\n");
      break;
  }
  con_.pause();
}

}  // namespace pol
