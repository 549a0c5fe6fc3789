// What the program needs of the operating system for the process as a
// whole: what it sets before it does any work, and a pause of the process.
#ifndef POL_STOCK_PLATFORM_PROCESS_H_
#define POL_STOCK_PLATFORM_PROCESS_H_

#include <chrono>

namespace pol::platform {

// Makes a write that would take a file past the system's limit on file
// sizes (a disk quota, `ulimit -f`) fail like any other failed write, so
// that the store can cut away what part of it was written; on POSIX systems
// the process would otherwise be ended by SIGXFSZ in the middle of the
// write. And makes a redirected standard input (a file, a pipe) read as
// bytes, as on POSIX systems: on Windows the runtime would otherwise take
// CR LF for LF and end the input at a byte 0x1A, while a console stays as it
// is, where Ctrl+Z ends the input. Called once at the start, before any
// file is written or any input read; changes nothing else.
void prepare_process();

// Sleeps for `length`, or a little longer; a signal that interrupts the
// sleep does not shorten it.
void pause(std::chrono::milliseconds length);

}  // namespace pol::platform

#endif  // POL_STOCK_PLATFORM_PROCESS_H_
