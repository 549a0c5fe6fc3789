#include "platform/terminal.h"

#include <conio.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace pol::platform {
namespace {

// An extended key (an arrow, a function key) comes from _getch as one of
// these, followed by a second code.
constexpr int kExtendedKey = 0x00;
constexpr int kExtendedKeyToo = 0xE0;

// True when `which` is a console. A file, a pipe and the NUL device are
// not, although the C runtime's _isatty takes NUL for one.
bool is_console(DWORD which) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

}  // namespace

bool standard_input_is_terminal() { return is_console(STD_INPUT_HANDLE); }

bool standard_output_is_terminal() { return is_console(STD_OUTPUT_HANDLE); }

void write_clear_screen(std::ostream& out) {
  // What the program wrote before stays before the clearing.
  out.flush();
  const HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO screen;
  if (GetConsoleScreenBufferInfo(console, &screen) == 0) return;
  const DWORD cells =
      static_cast<DWORD>(screen.dwSize.X) * static_cast<DWORD>(screen.dwSize.Y);
  const COORD home{0, 0};
  DWORD written = 0;
  FillConsoleOutputCharacterA(console, ' ', cells, home, &written);
  FillConsoleOutputAttribute(console, screen.wAttributes, cells, home,
                             &written);
  SetConsoleCursorPosition(console, home);
}

void wait_for_key() {
  const int key = _getch();
  if (key == kExtendedKey || key == kExtendedKeyToo) _getch();
}

}  // namespace pol::platform
