// The six stock commands of the menu, each with its dialogue on the console
// and its use of the store. A command reads data.txt afresh every time and
// keeps nothing between calls; it returns nothing to the menu. Every command
// but a successful add ends with a pause, so that the operator can read its
// last message before the menu clears the screen.
//
// When the console input ends while a command is still asking, the command
// returns at once and changes nothing.
#ifndef POL_STOCK_COMMANDS_STOCK_COMMANDS_H_
#define POL_STOCK_COMMANDS_STOCK_COMMANDS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "store/failure.h"
#include "store/store.h"

namespace pol {

// What tells the two volume commands apart; see volume_commands.cpp.
struct volume_change;

class stock_commands {
 public:
  explicit stock_commands(console& con) : con_(con) {}

  // Asks for the fuel flag, the name and the price, then appends a new
  // record numbered 1 + the largest number stored, with volume 0
  // (add_to_store). Writes nothing more on success; on failure says why the
  // record was not added and pauses, leaving data.txt as it was. No prompt
  // is asked under the store's lock.
  void add_command();

  // Writes the list line of every record in file order, then pauses. When
  // data.txt is damaged or unreadable, says so after the records that could
  // be read; when another copy keeps the store locked, says so and lists
  // nothing.
  void list_command();

  // Asks for the number of the record that one of the record commands below
  // works on. Gives nothing at the end of the input.
  std::optional<std::uint32_t> ask_record_number();

  // The record commands. Each works on every record with `number` and, when
  // data.txt holds none, says so; when the store fails, says why nothing
  // was changed. data.txt changes only when the whole command succeeds.

  // Asks for a new name and price and gives them to the records.
  void change_command(std::uint32_t number);

  // Removes the records.
  void delete_command(std::uint32_t number);

  // Asks for an amount and adds it to the records' volumes; changes nothing
  // when a sum would exceed kLargestValue.
  void add_volume_command(std::uint32_t number);

  // Asks for an amount and takes it from the records' volumes; changes
  // nothing when any of them holds less.
  void subtract_volume_command(std::uint32_t number);

 private:
  // The list without its pause: the store as it stood when the list began
  // (list_store).
  void list_records();

  // Writes `header` followed by the numero sign, `number` and a line break,
  // and flushes.
  void write_header(std::string_view header, std::uint32_t number);

  // The dialogue of the two volume commands, told apart by `change`.
  void volume_command(std::uint32_t number, const volume_change& change);

  void change_pass(std::uint32_t number, const record_name& new_name,
                   std::uint32_t new_price);
  void volume_pass(std::uint32_t number, std::uint32_t amount,
                   const volume_change& change);

  // Runs a rewrite pass that gives every record with `number` to `step` and
  // keeps every other record as it is. Then writes `done` when the pass
  // replaced data.txt and a record had the number, or else why nothing was
  // changed, and pauses. A step that abandons the pass has written its own
  // reason.
  void run_record_pass(std::uint32_t number, const rewrite_step& step,
                       std::string_view done);

  // Writes failure_sentence(failure) followed by `rest`.
  void write_failure(const store_failure& failure, std::string_view rest);

  console& con_;
};

}  // namespace pol

#endif  // POL_STOCK_COMMANDS_STOCK_COMMANDS_H_
