// The program's command line. Without an argument the program runs its menu;
// --help and --version answer and end, as an installed program does, so that
// a script asking for them never waits on the console; anything else is
// refused before any file is looked at.
#ifndef POL_STOCK_MENU_COMMAND_LINE_H_
#define POL_STOCK_MENU_COMMAND_LINE_H_

#include <ostream>
#include <span>
#include <string>

namespace pol {

// The exit status of a command line that is refused.
inline constexpr int kRefusedArgumentsStatus = 2;
// The exit status when the answer to --help or --version cannot be written.
inline constexpr int kAnswerNotWrittenStatus = 1;

// What the command line asks of the program.
struct command_line_answer {
  // True when the menu runs: there is no argument. The rest is empty then.
  bool runs_menu = false;
  std::string output;  // for standard output
  std::string errors;  // for standard error
  int status = 0;      // the exit status once they are written
};

// The answer to `arguments`, the command line without the program's name.
// The program takes at most one argument: none runs the menu; "--help" gives
// the usage and "--version" the version line, each with status 0; any other
// argument, or a second one, is named on standard error with status
// kRefusedArgumentsStatus.
command_line_answer answer_command_line(std::span<const char* const> arguments);

// Writes an answer that does not run the menu to `out` and `errors`. Gives
// its status, or kAnswerNotWrittenStatus when `out` cannot take the output
// (a full disk, a closed standard output).
int write_answer(const command_line_answer& answer, std::ostream& out,
                 std::ostream& errors);

// The program: `argc` and `argv` as main() has them. Gives the exit status:
// that of the menu (run_menu in menu.h) when there is no argument, else
// that of the answer written to the process's standard output and error.
int run_command_line(int argc, const char* const* argv);

}  // namespace pol

#endif  // POL_STOCK_MENU_COMMAND_LINE_H_
