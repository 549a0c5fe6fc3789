/*
 * Shows the menu, reads a choice and runs the matching stock command until the operator picks 0 or
 * the input ends; the overload without parameters builds the console on the standard streams for
 * that loop.
 */
#include "console/menu.h"

#include <iostream>
#include <string_view>

#include "commands/stock_commands.h"
#include "platform/terminal.h"

namespace pol {
namespace {

constexpr std::string_view kMenu =
    "Select a variant.\n"
    "1 - add new Pol.\n"
    "2 - see all POL\n"
    "3 - change parameters of POL.\n"
    "4 - delete POL.\n"
    "5 - add some volume of POL.\n"
    "6 - substract some volume of POL.\n"
    "0 - exit\n";

}  // namespace

int run_menu() {
  // The console streams keep their own buffers; std::cin stays tied to
  // std::cout, so every prompt is shown before a read waits.
  std::ios::sync_with_stdio(false);
  console con(std::cin, std::cout, platform::standard_input_is_terminal(),
              platform::standard_output_is_terminal());
  const int status = run_menu(con);
  std::cout.flush();
  return status;
}

int run_menu(console& con) {
  stock_commands commands(con);
  for (;;) {
    con.clear();
    con.write(kMenu);
    const std::optional<std::int32_t> choice = con.read_menu_choice();
    // Tested before the choice: with the input ended and no choice read, the `continue` below
    // would show the menu again.
    if (con.ended()) return 0;
    if (!choice) continue;
    switch (*choice) {
      case 0:
        return 0;
      case 1:
        commands.add_command();
        break;
      case 2:
        commands.list_command();
        break;
      case 3:
      case 4:
      case 5:
      case 6:
        // Choices 3 to 6 are passed on as 1 to 4: 5, add some volume, goes as 3.
        commands.ask_number_and_dispatch(*choice - 2);
        break;
      default:
        break;
    }
    if (con.ended()) return 0;
  }
}

}  // namespace pol
