// Test support for the fault tests: the libraries to preload into the built
// program so that the fault shim (fault_shim.c) stands between it and its
// file calls.
#ifndef POL_STOCK_TESTS_FAULTS_SHIM_H_
#define POL_STOCK_TESTS_FAULTS_SHIM_H_

#include <optional>
#include <string>

namespace pol::testing {

// The value for LD_PRELOAD that puts the shim into the program, the shim
// last: in a build with the address sanitizer its runtime must come first
// in the program's list of libraries, so it is preloaded ahead of the shim.
// Nothing, with the reason in `*why`, when the shim cannot be used: it goes
// only into a Linux program that runs itself, not into the Windows build nor
// under a runner such as valgrind.
std::optional<std::string> preload_list(std::string* why);

}  // namespace pol::testing

#endif  // POL_STOCK_TESTS_FAULTS_SHIM_H_
