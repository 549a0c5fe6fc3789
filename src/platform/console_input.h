// Lines typed at a console that gives the operator's text as Unicode, as a
// Windows console does. The console itself would turn every character its
// input code page lacks into '?' before the program got the line, so the
// program reads the Unicode text and does the conversion itself: a line
// holding a character the code page cannot store is told apart from one
// holding a '?' the operator typed. Everywhere else (POSIX systems, a
// redirected Windows input) standard input is read as bytes and this is not
// used.
#ifndef POL_STOCK_PLATFORM_CONSOLE_INPUT_H_
#define POL_STOCK_PLATFORM_CONSOLE_INPUT_H_

#include <cstdint>
#include <string>

namespace pol::platform {

// One line read from such a console.
struct typed_line {
  enum class status {
    // `text` holds the line in the code page, without its line break.
    line,
    // The line holds a character that `code_page` cannot store; `text` is
    // empty.
    unstorable,
    // The console input has ended (Ctrl+Z, or the console cannot be read).
    ended,
  };
  status what = status::ended;
  std::string text;
  // The console's input code page, the one the line was converted to.
  std::uint32_t code_page = 0;
};

// True when standard input is a console whose lines read_typed_line reads;
// false for a file, a pipe or the NUL device, and always on POSIX systems.
bool standard_input_gives_typed_lines();

// Reads one line from the console that is standard input, up to and
// including its line break, and converts it to the console's input code
// page. A line with the end-of-file mark (Ctrl+Z) in it gives the text before
// the mark, when there is any, and the end is given from then on; the end is
// also given when the console cannot be read. Reads nothing from the
// program's own input buffer. Gives the end at once on POSIX systems, where
// there is no such console.
typed_line read_typed_line();

}  // namespace pol::platform

#endif  // POL_STOCK_PLATFORM_CONSOLE_INPUT_H_
