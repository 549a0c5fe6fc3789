// Test support: runs pol-stock in the current folder with given bytes on its
// standard input, and gives back what it wrote and how it ended.
//
// The program to run is the built one, unless another is named: at
// configure time (POL_STOCK_TEST_PROGRAM, POL_STOCK_TEST_RUNNER) or in the
// environment (POL_STOCK_PROGRAM, POL_STOCK_RUNNER), the environment first.
// The runner is a command, its words parted by spaces, that the program's
// path is handed to (`wine` for the Windows build). A program whose name
// ends in ".exe" is taken for the Windows build. A runner whose first word
// names valgrind or tests/memcheck/valgrind-memcheck runs the program under
// memcheck; a run that memcheck fails (kMemcheckFailedStatus) fails the
// case that made it.
#ifndef POL_STOCK_TESTS_SUPPORT_RUN_PROGRAM_H_
#define POL_STOCK_TESTS_SUPPORT_RUN_PROGRAM_H_

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pol::testing {

struct program_under_test {
  std::string path;
  std::vector<std::string> runner;  // empty: the program is run itself
  bool is_windows_build = false;
  bool under_memcheck = false;
};

// The exit status that tests/memcheck/valgrind-memcheck gives a run in which
// memcheck found a memory error or a leak.
inline constexpr int kMemcheckFailedStatus = 97;

// The program that run_program and running_program start.
const program_under_test& tested_program();

// `bytes` as the end-to-end tests compare the program's output and files:
// for the Windows build each CR LF is taken as LF, since that build writes
// CR LF line breaks to its console and its data file; nothing else changes.
std::string as_compared(std::string_view bytes);

// As above for a file that may be missing.
std::optional<std::string> as_compared_file(
    const std::optional<std::string>& bytes);

// Locale variables of the program's environment, each a name and a value.
using locale_variables = std::vector<std::pair<std::string, std::string>>;

// Removes LANG, LANGUAGE and every LC_ variable from this process's
// environment, then sets `variables`. Meant for a child about to run the
// program.
void set_locale_variables(const locale_variables& variables);

struct user_ids {
  uid_t user;
  gid_t group;
};

struct run_options {
  // When set, files the program writes may grow to at most this many
  // bytes. The program starts with SIGXFSZ at its default, as a shell
  // starts it, so that it must keep itself from being ended by a write past
  // the limit (the Windows build excepted: see start_child). Under memcheck
  // the limit is set once the program has shown its first bytes, and its
  // input is given only then: valgrind's start writes files of its own (a
  // copy of the command line), which a small limit would cut.
  std::optional<std::uint64_t> file_size_limit;
  // When set, the program's address space may grow to at most this many
  // bytes, so that an allocation past it fails.
  std::optional<std::uint64_t> address_space_limit;
  // Run as the unprivileged user "nobody", with no supplementary groups, so
  // that file permissions apply. Needs unprivileged_user(). The program
  // runs from a copy that any user may run, so the folders above the build
  // need not be open to nobody; the current folder must be.
  bool as_unprivileged_user = false;
  // When set, run as this user instead, in the same way: for a second
  // user beside "nobody" (second_unprivileged_user()).
  std::optional<user_ids> as_user;
  // Run in a user and a mount namespace of the program's own, in which
  // data.txt of the current folder is mounted on itself: it reads and
  // writes as ever, but no rename can replace it (EBUSY). Needs no
  // privilege where mount_namespace_unavailable() gives nothing.
  bool data_file_as_mount_point = false;
  // Run, as above, in namespaces of the program's own, in which the current
  // folder is mounted on itself read-only: every write, make, rename or
  // removal in it fails with EROFS, as on a read-only file system.
  bool folder_read_only = false;
  // Hand the input through a pipe, not a file. All of it is in the pipe
  // before the program starts, so it may hold at most kPipedInputLimit
  // bytes; what the program does not read stays in the pipe for whoever
  // reads it.
  bool input_through_pipe = false;
  // When set, the program runs with these locale variables alone (see
  // set_locale_variables); otherwise with the test's environment.
  std::optional<locale_variables> locale;
  // "NAME=value" entries put into the program's environment, replacing any
  // of the same name.
  std::vector<std::string> environment;
  // For running_program: the input is a pipe that stays open after the
  // given bytes, for running_program::type to add more.
  bool input_stays_open = false;
  // Standard output goes to /dev/null: the output caught is empty.
  bool output_discarded = false;
  // Standard output is /dev/full, where every write fails (ENOSPC): the
  // output caught is empty.
  bool output_fails = false;
  // Standard error goes to a file, which run_result::errors gives; otherwise
  // the program shares the tests' own.
  bool errors_caught = false;
  // Handed to the program after its path, in this order.
  std::vector<std::string> arguments;
  // Standard output is a pipe, read as it comes into the output caught, as
  // a shell's '|' hands it on; otherwise it is that file itself.
  bool output_through_pipe = false;
  // For running_program: standard output is a pipe that nobody reads until
  // running_program::drain_output(), so that the program's writes stall
  // once the pipe is full, as on a terminal whose output is held.
  bool output_held = false;
  // When set, the program is ended by SIGALRM after this many seconds, so
  // that a program that hangs fails its test instead of stopping the suite.
  std::optional<unsigned> time_limit_seconds;
};

// The most input that run_program hands through a pipe.
inline constexpr std::size_t kPipedInputLimit = 60 * 1024;

struct run_result {
  std::string output;    // all the program wrote on standard output
  std::string errors;    // with options.errors_caught, all it wrote there
  int exit_status = -1;  // -1 when it did not exit normally
  int signal = 0;        // the signal that ended it, if any
  // The largest resident memory the program (or its runner) reached, in
  // KiB; it counts from the resident memory of the test process at the
  // fork.
  long peak_resident_kib = 0;
};

// Runs the program to its end with `input` on standard input (then closed).
// When the child cannot be set up as `options` ask, a line on standard
// error says why and the result is exit status 127 with no output. Under
// memcheck, a run that memcheck fails is also a failure of the current test.
run_result run_program(std::string_view input, const run_options& options = {});

struct command_result {
  std::string output;    // all it wrote on standard output
  std::string errors;    // all it wrote on standard error
  int exit_status = -1;  // -1 when it did not exit normally
};

// Runs `argv` to its end with `input` on standard input; its first word is
// a path, or a name looked up in PATH.
command_result run_command(const std::vector<std::string>& argv,
                           std::string_view input = "");

// A program started with `input` on standard input, left running, its
// standard output caught in a file.
class running_program {
 public:
  explicit running_program(std::string_view input,
                           const run_options& options = {});
  ~running_program();
  running_program(const running_program&) = delete;
  running_program& operator=(const running_program&) = delete;

  // Adds `more` to the input; only with options.input_stays_open.
  void type(std::string_view more);
  // Ends the input.
  void end_input();

  // The program's process (or its runner's).
  pid_t pid() const { return pid_; }

  // With options.output_held: from now on reads the output as it comes, so
  // that the program's writes go on. Waiting for the end does so too.
  void drain_output();

  // All that the program has written so far.
  std::string output_so_far() const;
  // Waits until the output, as_compared, holds `text`, for up to `within`.
  // True when it does.
  bool wait_for_output(std::string_view text,
                       std::chrono::milliseconds within) const;

  // Waits until the program is stopped (SIGSTOP, whoever sent it), for up
  // to `within`. True when it is; false when it is not by then, or has
  // ended.
  bool wait_for_stop(std::chrono::milliseconds within);
  // Lets a stopped program go on (SIGCONT).
  void resume();

  // Sends `signal` and waits for the end. Gives the wait status.
  int kill_and_wait(int signal);
  // Waits for the end. Gives the wait status.
  int wait();
  // Waits for the end; gives all the output and how the program ended.
  // Under memcheck, a run that memcheck fails is also a failure of the
  // current test.
  run_result finish();

 private:
  pid_t pid_ = -1;
  // The wait status, once wait_for_stop has seen the end instead of a stop.
  std::optional<int> ended_;
  int input_ = -1;        // the pipe's end that type() writes to, or -1
  int output_ = -1;       // the file that catches standard output
  int errors_ = -1;       // the file that catches standard error, or -1
  pid_t drainer_ = -1;    // fills that file from a pipe, or -1
  int held_output_ = -1;  // that pipe's reading end, until drained
  long peak_resident_kib_ = 0;
};

// The ids of "nobody" for as_unprivileged_user, or nothing when they cannot
// be used: the tests do not run as root, there is no such user, or this
// root cannot become it.
std::optional<user_ids> unprivileged_user();

// The ids of "daemon", a second user for as_user that is neither root nor
// "nobody", or nothing when they cannot be used, as for unprivileged_user().
std::optional<user_ids> second_unprivileged_user();

// Nothing when this system lets the tests make a user and a mount namespace
// (data_file_as_mount_point), else the reason it does not.
std::optional<std::string> mount_namespace_unavailable();

}  // namespace pol::testing

#endif  // POL_STOCK_TESTS_SUPPORT_RUN_PROGRAM_H_
