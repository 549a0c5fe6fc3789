#include "menu/menu.h"

#include <cstdint>
#include <iostream>
#include <optional>
#include <string_view>
#include <utility>

#include "commands/stock_commands.h"
#include "platform/console_input.h"
#include "platform/console_output.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "store/format.h"

namespace pol {
namespace {

// Runs a record command on the record whose number the operator gives.
template <void (stock_commands::*command)(std::uint32_t)>
void on_asked_record(stock_commands& commands) {
  if (const std::optional<std::uint32_t> number =
          commands.ask_record_number()) {
    (commands.*command)(*number);
  }
}

// One line of the menu: the choice, its text, and what it runs; nothing
// runs for the choice that exits.
struct menu_entry {
  std::int32_t choice;
  std::string_view text;
  void (*run)(stock_commands&);
};

// The menu in the order it is shown.
constexpr menu_entry kMenu[] = {
    {1, "add new Pol.",
     [](stock_commands& commands) { commands.add_command(); }},
    {2, "see all POL",
     [](stock_commands& commands) { commands.list_command(); }},
    {3, "change parameters of POL.",
     on_asked_record<&stock_commands::change_command>},
    {4, "delete POL.", on_asked_record<&stock_commands::delete_command>},
    {5, "add some volume of POL.",
     on_asked_record<&stock_commands::add_volume_command>},
    {6, "substract some volume of POL.",
     on_asked_record<&stock_commands::subtract_volume_command>},
    {0, "exit", nullptr},
};

constexpr std::string_view kMenuTitle = "Select a variant.\n";
constexpr std::string_view kBetweenChoiceAndText = " - ";
constexpr std::string_view kLineBreak = "\n";

void write_menu(console& con) {
  con.write(kMenuTitle);
  for (const menu_entry& entry : kMenu) {
    con.write(to_decimal(static_cast<std::uint32_t>(entry.choice)));
    con.write(kBetweenChoiceAndText);
    con.write(entry.text);
    con.write(kLineBreak);
  }
}

const menu_entry* find_entry(std::int32_t choice) {
  for (const menu_entry& entry : kMenu) {
    if (entry.choice == choice) return &entry;
  }
  return nullptr;
}

// A line typed at the console, as the console input takes it.
console_line read_console_line() {
  platform::typed_line typed = platform::read_typed_line();
  switch (typed.what) {
    case platform::typed_line::status::line:
      return {console_line::status::line, std::move(typed.text)};
    case platform::typed_line::status::unstorable:
      return {console_line::status::unstorable, {}, typed.code_page};
    case platform::typed_line::status::ended:
      break;
  }
  return {};
}

}  // namespace

int run_menu() {
  platform::prepare_process();
  // The console streams keep their own buffers; std::cin is tied to the
  // output, so every prompt is shown before a read waits.
  std::ios::sync_with_stdio(false);
  const platform::console_output output = platform::standard_console_output();
  std::cin.tie(output.stream);
  // A terminal gets no control character of a name, only its mark.
  const bool output_is_terminal = platform::standard_output_is_terminal();
  console con(std::cin, *output.stream, platform::standard_input_is_terminal(),
              output_is_terminal,
              {.numero_sign = output.utf8 ? kNumeroSignUtf8 : kNumeroSign,
               .append_name = output.append_name,
               .marks_control_characters = output_is_terminal});
  if (platform::standard_input_gives_typed_lines()) {
    con.read_names_with(read_console_line);
  }
  const int status = run_menu(con);
  output.stream->flush();
  return status;
}

int run_menu(console& con) {
  stock_commands commands(con);
  for (;;) {
    con.clear();
    write_menu(con);
    const std::optional<std::int32_t> choice = con.read_menu_choice();
    if (con.ended()) return 0;
    if (!choice) continue;
    // A choice that is not on the menu shows the menu again.
    const menu_entry* const entry = find_entry(*choice);
    if (entry == nullptr) continue;
    if (entry->run == nullptr) return 0;
    entry->run(commands);
    if (con.ended()) return 0;
  }
}

}  // namespace pol
