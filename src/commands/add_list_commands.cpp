#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "commands/stock_commands.h"
#include "commands/texts.h"
#include "store/store.h"

namespace pol {

void stock_commands::add_command() {
  con_.write(texts::kAddHeader);
  const std::optional<bool> is_fuel = con_.ask_flag(texts::kFlagPrompt);
  if (!is_fuel) return;
  std::optional<record_name> name = con_.ask_name(texts::kNamePrompt);
  if (!name) return;
  const std::optional<std::uint32_t> price =
      con_.ask_unsigned(texts::kPricePrompt);
  if (!price) return;

  const std::optional<store_failure> failure =
      add_to_store(std::move(*name), *is_fuel, *price);
  if (!failure) return;
  write_failure(*failure, failure->kind == failure_kind::append_not_undone
                              ? texts::kSeeTheList
                              : texts::kNotAdded);
  con_.pause();
}

namespace {

// The list's lines on their way to the console, shown at once.
class console_lines : public list_sink {
 public:
  explicit console_lines(console& con) : con_(con) {}

  void take(std::string_view lines) override {
    con_.write(lines);
    con_.out().flush();
  }

 private:
  console& con_;
};

// What follows the sentence of a failure that ended the list.
std::string_view after_list_failure(failure_kind kind) {
  switch (kind) {
    case failure_kind::data_in_use:
      return texts::kNoneListed;
    // Damage leaves records after it unread.
    case failure_kind::data_damaged:
    case failure_kind::record_too_large:
      return texts::kRestNotListed;
    default:
      return texts::kFullStop;
  }
}

}  // namespace

void stock_commands::list_command() {
  list_records();
  con_.pause();
}

void stock_commands::list_records() {
  // Where the output is a terminal, every line is shown as soon as it is
  // made.
  console_lines lines(con_);
  if (const std::optional<store_failure> failure =
          list_store(con_.form(), con_.output_is_terminal(), lines)) {
    write_failure(*failure, after_list_failure(failure->kind));
  }
  con_.out().flush();
}

}  // namespace pol
