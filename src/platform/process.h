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
// write. Called once at the start, before any file is written; changes
// nothing else.
void prepare_process();

// Sleeps for `length`, or a little longer; a signal that interrupts the
// sleep does not shorten it.
void pause(std::chrono::milliseconds length);

}  // namespace pol::platform

#endif  // POL_STOCK_PLATFORM_PROCESS_H_
