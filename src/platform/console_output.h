// Where the console's text goes and which form it takes there. The program's
// own texts are ASCII apart from the numero sign, and the names of records
// are bytes as the operator typed them; what the terminal shows for both
// depends on its character set, which only the operating system knows.
#ifndef POL_STOCK_PLATFORM_CONSOLE_OUTPUT_H_
#define POL_STOCK_PLATFORM_CONSOLE_OUTPUT_H_

#include <ostream>
#include <string>
#include <string_view>

namespace pol::platform {

struct console_output {
  // The stream of standard output: std::cout, or on a Windows console a
  // stream that takes UTF-8 and writes it through the console's
  // wide-character output, whatever the console's code page.
  std::ostream* stream;
  // True when `stream` takes UTF-8. False when its bytes go out as they are,
  // each one character: standard output is not a terminal, or (POSIX) the
  // locale's character set is not UTF-8.
  bool utf8;
  // Appends a name's text as the operator typed it (a whole name, or the
  // part of one between two control characters, which a terminal gets as
  // marks) to text for `stream`; null when names go to `stream` as they
  // are.
  void (*append_name)(std::string_view name, std::string* out);
};

// The console output of this process. On POSIX systems `utf8` is true when
// standard output is a terminal and the character set of the locale that
// the environment names (LC_ALL, LC_CTYPE, LANG) is UTF-8; names then go as
// they are, as they do everywhere else. On Windows, when standard output is
// a console, the stream converts UTF-8 for the console and names are
// converted from the console's output code page; otherwise std::cout takes
// every byte as it is. Leaves the locale of the C library as it found it,
// so numbers are read and written in the classic way.
console_output standard_console_output();

// The stream of standard error, std::cerr, for the program's complaints
// about how it was started. They are ASCII, and go out as they are on every
// system.
std::ostream& standard_error_output();

}  // namespace pol::platform

#endif  // POL_STOCK_PLATFORM_CONSOLE_OUTPUT_H_
