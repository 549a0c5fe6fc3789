// Test support: how long a test waits for the program before it calls it
// hung. These bounds guard against hangs and nothing else: a right program
// answers long before them however slow or loaded the machine, and under
// valgrind's memcheck or wine, so that no check fails only because the
// machine is slow. What a test checks of the program's own timing (the
// lock's wait) it checks against that timing, not against these.
#ifndef POL_STOCK_TESTS_SUPPORT_TIME_BOUNDS_H_
#define POL_STOCK_TESTS_SUPPORT_TIME_BOUNDS_H_

#include <chrono>

namespace pol::testing {

// Any one wait for the program to show something, to reach a state or to
// end: a dialogue takes about 10 ms here and about a second under memcheck,
// and a command at most a few seconds under memcheck on two loaded cores.
inline constexpr std::chrono::seconds kHangBound{120};

}  // namespace pol::testing

#endif  // POL_STOCK_TESTS_SUPPORT_TIME_BOUNDS_H_
