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

// Writes the sequence that moves the cursor home and erases the screen and
// its scrollback, then flushes `out`. Write failures are left in the state of
// `out`.
void write_clear_screen(std::ostream& out);

// Waits for one key press on the terminal that is standard input. The key is
// read straight from the terminal with line editing and echo turned off, so
// whatever the program's own input buffer already holds stays there for the
// next read; a key that sends an escape sequence (an arrow, a function key)
// is taken whole. The terminal's settings are restored before returning, and
// also when a signal ends the program during the wait. Returns at once when
// the terminal's settings cannot be read or changed, or when the terminal
// reports an error or its end.
void wait_for_key();

}  // namespace pol::platform

#endif  // POL_STOCK_PLATFORM_TERMINAL_H_
