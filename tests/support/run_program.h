// Test support: runs the built pol-stock in the current folder with given
// bytes on its standard input, and gives back what it wrote and how it
// ended.
#ifndef POL_STOCK_TESTS_SUPPORT_RUN_PROGRAM_H_
#define POL_STOCK_TESTS_SUPPORT_RUN_PROGRAM_H_

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pol::testing {

struct run_options {
  // When set, files the program writes may grow to at most this many
  // bytes; SIGXFSZ is ignored, so a write past it fails with EFBIG.
  std::optional<std::uint64_t> file_size_limit;
  // Run as the unprivileged user "nobody" (when the test runs as root), so
  // that file permissions apply.
  bool as_unprivileged_user = false;
};

struct run_result {
  std::string output;    // all the program wrote on standard output
  int exit_status = -1;  // -1 when it did not exit normally
  int signal = 0;        // the signal that ended it, if any
};

// Runs the program to its end with `input` on standard input (then closed).
run_result run_program(std::string_view input, const run_options& options = {});

// A program started with `input` on standard input, left running.
class running_program {
 public:
  explicit running_program(std::string_view input);
  ~running_program();
  running_program(const running_program&) = delete;
  running_program& operator=(const running_program&) = delete;

  // Sends `signal` and waits for the end. Gives the wait status.
  int kill_and_wait(int signal);
  // Waits for the end. Gives the wait status.
  int wait();

 private:
  pid_t pid_ = -1;
};

// The user id of "nobody" for as_unprivileged_user, or nothing when it
// cannot be used (the tests do not run as root).
std::optional<uid_t> unprivileged_user();

}  // namespace pol::testing

#endif  // POL_STOCK_TESTS_SUPPORT_RUN_PROGRAM_H_
