#include "platform/process.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

namespace pol::platform {

void prepare_process() {
  // Windows ends no process for a write past a quota: the write fails.
  DWORD mode = 0;
  if (GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) == 0) {
    // Nothing is read yet; a mode that cannot be set leaves the text mode,
    // which still reads every line that holds no byte 0x1A.
    static_cast<void>(_setmode(_fileno(stdin), _O_BINARY));
  }
}

void pause(std::chrono::milliseconds length) {
  Sleep(static_cast<DWORD>(length.count()));
}

}  // namespace pol::platform
