#include <memory>
#include <string>

#include "commands/stock_commands.h"
#include "commands/texts.h"
#include "store/material.h"
#include "store/store.h"

namespace pol {

void stock_commands::add_command() {
  con_.write(texts::kAddHeader);
  const std::optional<bool> is_fuel = con_.ask_flag(texts::kFlagPrompt);
  if (!is_fuel) return;
  std::optional<std::string> name = con_.ask_name(texts::kNamePrompt);
  if (!name) return;
  const std::optional<std::uint32_t> price =
      con_.ask_unsigned(texts::kPricePrompt);
  if (!price) return;

  numbering_outcome numbering = next_number();
  std::optional<store_failure> failure = std::move(numbering.failure);
  if (!failure) {
    const auto record = std::make_unique<material>(
        numbering.number, std::move(*name), *is_fuel, *price, 0);
    failure = append_to_store(*record);
    if (!failure) return;
  }
  write_failure(*failure, failure->kind == failure_kind::append_not_undone
                              ? texts::kSeeTheList
                              : texts::kNotAdded);
  con_.pause();
}

void stock_commands::list_command() {
  data_file_reader data;
  switch (data.open(kDataFileName)) {
    case platform::open_status::missing:
      break;
    case platform::open_status::failed:
      write_failure(store_failure{failure_kind::data_unreadable},
                    texts::kFullStop);
      break;
    case platform::open_status::opened:
      for (;;) {
        const read_result result = data.read_material();
        if (result.status == read_status::record) {
          result.record->print_line(con_.out(), con_.list_form());
          continue;
        }
        if (result.status == read_status::failed) {
          // Damage leaves records after it unread; a failed read, nothing
          // more to say.
          write_failure(result.failure,
                        result.failure.kind == failure_kind::data_damaged
                            ? texts::kRestNotListed
                            : texts::kFullStop);
        }
        break;
      }
      data.close();
      break;
  }
  con_.pause();
}

}  // namespace pol
