// The console effects that the program needs from the operating system:
// knowing whether standard input and output are terminals, clearing the
// screen, and waiting for one key press. Nothing here runs a command
// interpreter; every effect is made directly.
#ifndef POL_STOCK_PLATFORM_TERMINAL_H_
#define POL_STOCK_PLATFORM_TERMINAL_H_

#include <ostream>

namespace pol::platform {

// True when standard input is a terminal.
bool standard_input_is_terminal();

// True when standard output is a terminal.
bool standard_output_is_terminal();

// Erases the screen of the terminal that is standard output, its scrollback
// included, and moves the cursor home; `out` is that terminal's stream and is
// flushed, so whatever was written before comes before the clearing. On
// POSIX systems the clearing sequence is written to `out` and write failures
// are left in its state; on Windows the console is cleared directly, and a
// console that refuses is left as it is.
void write_clear_screen(std::ostream& out);

// Waits for one key press on the terminal that is standard input. The key is
// read straight from the terminal, without echo, so whatever the program's
// own input buffer already holds stays there for the next read; a key that
// sends more than one code (an arrow, a function key) is taken whole.
// On POSIX systems line editing and echo are turned off for the wait and the
// terminal's settings are restored before returning, also when a signal ends
// the program during the wait; it returns at once when the settings cannot
// be read or changed, or when the terminal reports an error or its end.
void wait_for_key();

}  // namespace pol::platform

#endif  // POL_STOCK_PLATFORM_TERMINAL_H_
