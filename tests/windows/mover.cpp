// A small Windows program for the end-to-end tests, standing for a sync or
// backup tool: after the milliseconds its second argument gives, it moves
// the file its first argument names over data.txt in the current folder,
// again and again until the system lets it (at most 30 s), and says
// "moved", or "gave up".
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: mover COPY DELAY_MS\n", stderr);
    return 2;
  }
  Sleep(static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)));
  const ULONGLONG gives_up = GetTickCount64() + 30000;
  while (GetTickCount64() < gives_up) {
    if (MoveFileExA(argv[1], "data.txt", MOVEFILE_REPLACE_EXISTING) != 0) {
      std::puts("moved");
      return 0;
    }
    Sleep(0);
  }
  std::puts("gave up");
  return 1;
}
