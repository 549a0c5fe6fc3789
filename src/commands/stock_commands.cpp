/*
 * Asks for a record number, writes headers and failures, and runs the rewrite pass behind the
 * record commands. run_record_pass hands number and step to rewrite_store, then chooses the
 * closing message from the failure or the tally before pausing. All text goes out through con_.
 */
#include "commands/stock_commands.h"

#include "commands/texts.h"
#include "store/format.h"

namespace pol {

std::optional<std::uint32_t> stock_commands::ask_record_number() {
  return con_.ask_unsigned(texts::kNumberPrompt);
}

void stock_commands::write_header(std::string_view header,
                                  std::uint32_t number) {
  con_.write(header);
  con_.write(con_.numero_sign());
  con_.write(to_decimal(number));
  con_.write("\n");
  con_.out().flush();
}

void stock_commands::write_failure(const store_failure& failure,
                                   std::string_view rest) {
  con_.write(failure_sentence(failure));
  con_.write(rest);
}

void stock_commands::run_record_pass(std::uint32_t number,
                                     const rewrite_step& step,
                                     std::string_view done) {
  rewrite_tally tally;
  // A failure is handled before the tally is looked at, so a match counted in a failed pass never
  // brings out the success text.
  if (const std::optional<store_failure> failure =
          rewrite_store(number, step, &tally)) {
    write_failure(*failure,
                  failure->kind == failure_kind::moved_in_kept_change_saved
                      ? texts::kChangeSavedAnyway
                      : texts::kNothingChanged);
  } else if (tally.matched > 0) {
    con_.write(done);
  } else if (!tally.abandoned) {
    con_.write(texts::kNoSuchRecord);
    con_.write(to_decimal(number));
    con_.write(texts::kNoSuchRecordEnd);
  }
  con_.pause();
}

}  // namespace pol
