#include <memory>
#include <string>

#include "commands/messages.h"
#include "commands/stock_commands.h"
#include "store/material.h"
#include "store/store.h"

namespace pol {
namespace {

constexpr std::string_view kAddHeader = "Add new material.\n";
constexpr std::string_view kFlagPrompt =
    "Input 1 to add a fuel and 0 to add a lubricant: ";
constexpr std::string_view kNamePrompt = "Input a name: ";
constexpr std::string_view kPricePrompt = "Input the price of one liter: ";
constexpr std::string_view kNotAdded = "; the new POL was not added.\n";

}  // namespace

void stock_commands::add_command() {
  con_.write(kAddHeader);
  const std::optional<bool> is_fuel = con_.ask_flag(kFlagPrompt);
  if (!is_fuel) return;
  std::optional<std::string> name = con_.ask_name(kNamePrompt);
  if (!name) return;
  const std::optional<std::uint32_t> price = con_.ask_unsigned(kPricePrompt);
  if (!price) return;

  const numbering_outcome numbering = next_number();
  switch (numbering.status) {
    case numbering_status::numbered: {
      const auto record = std::make_unique<material>(
          numbering.number, std::move(*name), *is_fuel, *price, 0);
      if (append_to_store(*record) == append_status::appended) return;
      con_.write("data.txt cannot be written");
      break;
    }
    case numbering_status::unreadable:
      con_.write(kDataUnreadable);
      break;
    case numbering_status::damaged:
      con_.write(damaged_at(numbering.line));
      break;
    case numbering_status::exhausted:
      con_.write("No number is left for a new POL");
      break;
  }
  con_.write(kNotAdded);
  con_.pause();
}

void stock_commands::list_command() {
  data_file_reader data;
  switch (data.open(kDataFileName)) {
    case platform::open_status::missing:
      break;
    case platform::open_status::failed:
      con_.write(kDataUnreadable);
      con_.write(".\n");
      break;
    case platform::open_status::opened:
      for (;;) {
        const read_result result = data.read_material();
        if (result.status == read_status::record) {
          result.record->print_line(con_.out());
          continue;
        }
        if (result.status == read_status::damaged) {
          con_.write(damaged_at(result.line) +
                     "; the records after it are not shown.\n");
        } else if (result.status == read_status::unreadable) {
          con_.write(kDataUnreadable);
          con_.write(".\n");
        }
        break;
      }
      data.close();
      break;
  }
  con_.pause();
}

}  // namespace pol
