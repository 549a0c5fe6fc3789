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
  std::string reason;
  switch (result.outcome) {
    case rewrite_outcome::completed:
      if (found) {
        con_.write(done);
        break;
      }
      [[fallthrough]];
    case rewrite_outcome::data_missing:
      con_.write("There is no POL with number " + to_decimal(number) + ".\n");
      break;
    case rewrite_outcome::abandoned:
      break;
    case rewrite_outcome::data_unreadable:
      reason = kDataUnreadable;
      break;
    case rewrite_outcome::data_damaged:
      reason = damaged_at(result.line);
      break;
    case rewrite_outcome::temp_unwritable:
      reason = "temp.txt cannot be written";
      break;
    case rewrite_outcome::replace_failed:
      reason = "data.txt cannot be replaced";
      break;
  }
  if (!reason.empty()) con_.write(reason + "; nothing was changed.\n");
  con_.pause();
}

}  // namespace pol
