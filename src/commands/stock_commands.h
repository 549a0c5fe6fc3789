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
#include <string>

#include "console/console.h"
#include "store/rewrite.h"

namespace pol {

class stock_commands {
 public:
  explicit stock_commands(console& con) : con_(con) {}

  // Menu choice 1: asks for the fuel flag, the name and the price, then
  // appends a new record numbered 1 + the largest number stored, with volume
  // 0. Writes nothing more on success; on failure says why the record was
  // not added and pauses, leaving data.txt as it was.
  void add_command();

  // Menu choice 2: writes the list line of every record in file order, then
  // pauses. When data.txt is damaged or unreadable, says so after the
  // records that could be read.
  void list_command();

  // Menu choices 3 to 6: asks for the record number and runs the command
  // that `which` names with it: 1 change, 2 delete, 3 add volume, 4 subtract
  // volume.
  void ask_number_and_dispatch(int which);

  // Asks for a new name and price, then gives them to every record with
  // `number`.
  void change_command(std::uint32_t number);
  void change_pass(std::uint32_t number, const std::string& new_name,
                   std::uint32_t new_price);

  // Removes every record with `number`.
  void delete_command(std::uint32_t number);

  // Asks for an amount and adds it to the volume of every record with
  // `number`; changes nothing when a sum would exceed 4294967295.
  void add_volume_command(std::uint32_t number);
  void add_volume_pass(std::uint32_t number, std::uint32_t amount);

  // Asks for an amount and takes it from the volume of every record with
  // `number`; changes nothing when any of them holds less.
  void subtract_volume_command(std::uint32_t number);
  void subtract_volume_pass(std::uint32_t number, std::uint32_t amount);

 private:
  // Writes the header "<title>" followed by `number` and a line break, and
  // flushes.
  void write_header(std::string_view title, std::uint32_t number);

  // Runs a rewrite pass that gives every record with `number` to `step` and
  // writes every other record as it is. Then writes `done` when the pass
  // replaced data.txt and a record had the number, or else why nothing was
  // changed, and pauses. A step that abandons the pass has written its own
  // reason.
  void run_record_pass(std::uint32_t number, const rewrite_step& step,
                       std::string_view done);

  console& con_;
};

}  // namespace pol

#endif  // POL_STOCK_COMMANDS_STOCK_COMMANDS_H_
