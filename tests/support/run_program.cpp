#include "support/run_program.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/test_folder.h"
#include "support/time_bounds.h"

#ifndef POL_STOCK_TEST_PROGRAM
#error "POL_STOCK_TEST_PROGRAM must name the program to test"
#endif
#ifndef POL_STOCK_TEST_RUNNER
#define POL_STOCK_TEST_RUNNER ""
#endif

extern char** environ;

namespace pol::testing {
namespace {

constexpr std::string_view kWindowsProgramEnding = ".exe";
// The file names of runners that run the program under memcheck.
constexpr std::string_view kMemcheckRunners[] = {"valgrind",
                                                 "valgrind-memcheck"};

std::string setting(const char* variable, const char* configured) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0' ? value : configured;
}

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> result;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find(' ', at), text.size());
    if (end > at) result.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return result;
}

// The exit status of a child that could not be set up or could not start
// the program.
constexpr int kChildFailed = 127;

// An unlinked temporary file holding `bytes`, positioned at its start.
int file_holding(std::string_view bytes) {
  std::string pattern = (temporary_root() / "pol-stock-io-XXXXXX").string();
  const int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) std::abort();
  unlink(pattern.c_str());
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  if (lseek(fd, 0, SEEK_SET) != 0) std::abort();
  return fd;
}

// The read end of a pipe that holds `bytes`, its write end closed.
int pipe_holding(std::string_view bytes) {
  if (bytes.size() > kPipedInputLimit) std::abort();
  int ends[2];
  if (pipe(ends) != 0) std::abort();
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(ends[1], bytes.data() + done, bytes.size() - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  close(ends[1]);
  return ends[0];
}

// The bytes of the file `fd`, read from its start without moving its
// position, so that the program may go on writing to it.
std::string read_all(int fd) {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n =
        pread(fd, buffer, sizeof buffer, static_cast<off_t>(bytes.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

bool write_all(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// A copy of the built program that every user may run, held open for
// reading and already unlinked, so that it is run through its descriptor
// and the folders above the build need not be open to the user who runs
// it. It lies beside the built program, where programs may run. fd() is -1
// when it could not be made; a line on standard error says why.
class program_for_any_user {
 public:
  program_for_any_user() {
    const std::string& program = tested_program().path;
    std::string pattern = program + "-for-any-user-XXXXXX";
    const int copy = mkostemp(pattern.data(), O_CLOEXEC);
    if (copy < 0) {
      complain("cannot make", pattern);
      return;
    }
    if (copy_program_into(copy) && fchmod(copy, 0755) == 0) {
      // Opened anew for reading only: no program runs from a file that is
      // open for writing.
      fd_ = open(pattern.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (fd_ < 0) complain("cannot copy the program to", pattern);
    close(copy);
    unlink(pattern.c_str());
  }
  ~program_for_any_user() {
    if (fd_ >= 0) close(fd_);
  }
  program_for_any_user(const program_for_any_user&) = delete;
  program_for_any_user& operator=(const program_for_any_user&) = delete;

  int fd() const { return fd_; }

 private:
  static bool copy_program_into(int copy) {
    const int from = open(tested_program().path.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0) return false;
    bool copied = true;
    char buffer[65536];
    for (;;) {
      const ssize_t n = read(from, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) break;
      if (n < 0 || !write_all(copy, buffer, static_cast<std::size_t>(n))) {
        copied = false;
        break;
      }
    }
    close(from);
    return copied;
  }

  static void complain(const char* what, const std::string& path) {
    const std::string line = std::string("run_program: ") + what + " " + path +
                             ": " + std::strerror(errno) + "\n";
    write_all(STDERR_FILENO, line.data(), line.size());
  }

  int fd_ = -1;
};

// In the child: says on standard error which step failed and why, and ends
// the child.
[[noreturn]] void fail_in_child(const char* step) {
  const std::string line =
      std::string("run_program: ") + step + ": " + std::strerror(errno) + "\n";
  write_all(STDERR_FILENO, line.data(), line.size());
  _exit(kChildFailed);
}

// Leaves root for `user`, supplementary groups first, so that none of
// root's groups stays behind.
bool become(const user_ids& user) {
  return setgroups(0, nullptr) == 0 && setgid(user.group) == 0 &&
         setuid(user.user) == 0;
}

bool write_proc_file(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = write_all(fd, text.data(), text.size());
  return close(fd) == 0 && written;
}

// Moves the calling process into a user namespace of its own, in which its
// user and group map to themselves, and a mount namespace of its own whose
// mounts reach no other namespace. False, with errno set, when it cannot.
bool enter_own_namespaces() {
  const std::string user = std::to_string(geteuid());
  const std::string group = std::to_string(getegid());
  return unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 &&
         write_proc_file("/proc/self/setgroups", "deny") &&
         write_proc_file("/proc/self/uid_map", user + " " + user + " 1\n") &&
         write_proc_file("/proc/self/gid_map", group + " " + group + " 1\n") &&
         mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Whether the file-size limit is set from outside once the program runs
// rather than before its start: under memcheck, whose own start writes
// files.
bool limits_file_size_once_started(const run_options& options) {
  return options.file_size_limit && tested_program().under_memcheck;
}

// Limits the size of every file that process `pid` (0: this one) writes
// to `bytes`. False, with errno set, when it cannot.
bool limit_file_size(pid_t pid, std::uint64_t bytes) {
  const rlimit limit{bytes, bytes};
  return prlimit(pid, RLIMIT_FSIZE, &limit, nullptr) == 0;
}

// Runs in the child: sets it up as asked and runs the program, from
// `program_copy` when it is not -1.
[[noreturn]] void start_child(int input, int output, int errors,
                              const run_options& options, int program_copy) {
  if (dup2(input, STDIN_FILENO) < 0 || dup2(output, STDOUT_FILENO) < 0 ||
      (errors >= 0 && dup2(errors, STDERR_FILENO) < 0)) {
    fail_in_child("cannot set up standard input and output");
  }
  if (options.file_size_limit) {
    // Whatever the tests inherited. Wine is a POSIX process that Windows
    // programs cannot ask to keep past the limit; on Windows itself no
    // signal ends a write past a quota, so for wine it is ignored here.
    signal(SIGXFSZ, tested_program().is_windows_build ? SIG_IGN : SIG_DFL);
    if (!limits_file_size_once_started(options) &&
        !limit_file_size(0, *options.file_size_limit)) {
      fail_in_child("cannot limit the file size");
    }
  }
  if (options.locale) set_locale_variables(*options.locale);
  for (const std::string& entry : options.environment) {
    if (putenv(const_cast<char*>(entry.c_str())) != 0) {
      fail_in_child("cannot set the environment");
    }
  }
  if (options.address_space_limit) {
    const rlimit limit{*options.address_space_limit,
                       *options.address_space_limit};
    if (setrlimit(RLIMIT_AS, &limit) != 0) {
      fail_in_child("cannot limit the address space");
    }
  }
  if (options.as_unprivileged_user) {
    const std::optional<user_ids> user = unprivileged_user();
    if (!user) {
      errno = EPERM;
      fail_in_child("no unprivileged user to run as");
    }
    if (!become(*user)) fail_in_child("cannot become the unprivileged user");
  }
  if (options.as_user && !become(*options.as_user)) {
    fail_in_child("cannot become the user asked for");
  }
  if (options.data_file_as_mount_point) {
    if (!enter_own_namespaces()) fail_in_child("cannot make own namespaces");
    if (mount("data.txt", "data.txt", nullptr, MS_BIND, nullptr) != 0) {
      fail_in_child("cannot mount data.txt on itself");
    }
  }
  if (options.folder_read_only) {
    if (!enter_own_namespaces()) fail_in_child("cannot make own namespaces");
    char folder[4096];
    // Entered again once mounted, so that the program works in the mount.
    if (getcwd(folder, sizeof folder) == nullptr ||
        mount(folder, folder, nullptr, MS_BIND, nullptr) != 0 ||
        mount(nullptr, folder, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
              nullptr) != 0 ||
        chdir(folder) != 0) {
      fail_in_child("cannot mount the current folder read-only");
    }
  }
  // Kept across the exec: SIGALRM ends a program that overruns its time.
  if (options.time_limit_seconds) alarm(*options.time_limit_seconds);
  const program_under_test& program = tested_program();
  std::vector<char*> arguments;
  for (const std::string& word : program.runner) {
    arguments.push_back(const_cast<char*>(word.c_str()));
  }
  arguments.push_back(const_cast<char*>(program.path.c_str()));
  for (const std::string& word : options.arguments) {
    arguments.push_back(const_cast<char*>(word.c_str()));
  }
  arguments.push_back(nullptr);
  if (!program.runner.empty()) {
    execvp(arguments[0], arguments.data());
  } else if (program_copy >= 0) {
    fexecve(program_copy, arguments.data(), environ);
  } else {
    execv(program.path.c_str(), arguments.data());
  }
  fail_in_child("cannot run the program");
}

// Waits for `pid` to end; gives its wait status, and stores its peak
// resident memory in `*peak_kib` when that is given. The child's peak counts
// from this process's resident memory at the fork, which a test that
// measures it keeps small.
int wait_for(pid_t pid, long* peak_kib = nullptr) {
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) return -1;
  }
  if (peak_kib != nullptr) *peak_kib = usage.ru_maxrss;
  return status;
}

}  // namespace

const program_under_test& tested_program() {
  static const program_under_test program = [] {
    program_under_test p;
    p.path = setting("POL_STOCK_PROGRAM", POL_STOCK_TEST_PROGRAM);
    p.runner = words(setting("POL_STOCK_RUNNER", POL_STOCK_TEST_RUNNER));
    p.is_windows_build = p.path.ends_with(kWindowsProgramEnding);
    if (!p.runner.empty()) {
      const std::string runner_name =
          std::filesystem::path(p.runner.front()).filename().string();
      p.under_memcheck =
          std::find(std::begin(kMemcheckRunners), std::end(kMemcheckRunners),
                    runner_name) != std::end(kMemcheckRunners);
    }
    return p;
  }();
  return program;
}

std::string as_compared(std::string_view bytes) {
  if (!tested_program().is_windows_build) return std::string(bytes);
  std::string compared;
  compared.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
      continue;
    }
    compared.push_back(bytes[i]);
  }
  return compared;
}

std::optional<std::string> as_compared_file(
    const std::optional<std::string>& bytes) {
  if (!bytes) return std::nullopt;
  return as_compared(*bytes);
}

void set_locale_variables(const locale_variables& variables) {
  std::vector<std::string> names = {"LANG", "LANGUAGE"};
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view variable(*entry);
    if (variable.substr(0, 3) == "LC_") {
      names.emplace_back(variable.substr(0, variable.find('=')));
    }
  }
  for (const std::string& name : names) unsetenv(name.c_str());
  for (const auto& [name, value] : variables) {
    setenv(name.c_str(), value.c_str(), 1);
  }
}

namespace {

// The ids of the account `name`, when the tests run as root and can become
// it.
std::optional<user_ids> usable_user(const char* name) {
  if (geteuid() != 0) return std::nullopt;
  const passwd* account = getpwnam(name);
  if (account == nullptr || account->pw_uid == 0) return std::nullopt;
  const user_ids user{account->pw_uid, account->pw_gid};
  // A root in a user namespace of its own may have no such user to become.
  const pid_t pid = fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) _exit(become(user) ? 0 : 1);
  const int status = wait_for(pid);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return user;
}

}  // namespace

std::optional<user_ids> unprivileged_user() { return usable_user("nobody"); }

std::optional<user_ids> second_unprivileged_user() {
  return usable_user("daemon");
}

std::optional<std::string> mount_namespace_unavailable() {
  const pid_t pid = fork();
  if (pid < 0) return std::string("cannot fork: ") + std::strerror(errno);
  if (pid == 0) _exit(enter_own_namespaces() ? 0 : errno);
  const int status = wait_for(pid);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::nullopt;
  if (WIFEXITED(status)) {
    return std::string("cannot make a user and a mount namespace: ") +
           std::strerror(WEXITSTATUS(status));
  }
  return std::string("the namespace probe did not end normally");
}

run_result run_program(std::string_view input, const run_options& options) {
  running_program program(input, options);
  return program.finish();
}

command_result run_command(const std::vector<std::string>& argv,
                           std::string_view input) {
  const int in = file_holding(input);
  const int out = file_holding("");
  const int errors = file_holding("");
  const pid_t pid = fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    if (dup2(in, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0 ||
        dup2(errors, STDERR_FILENO) < 0) {
      _exit(127);
    }
    std::vector<char*> words;
    for (const std::string& word : argv) {
      words.push_back(const_cast<char*>(word.c_str()));
    }
    words.push_back(nullptr);
    execvp(words[0], words.data());
    _exit(127);
  }
  const int status = wait_for(pid);
  command_result result;
  result.output = read_all(out);
  result.errors = read_all(errors);
  close(in);
  close(out);
  close(errors);
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  return result;
}

running_program::running_program(std::string_view input,
                                 const run_options& options) {
  std::optional<program_for_any_user> copy;
  if (options.as_unprivileged_user || options.as_user) copy.emplace();
  const int program_copy = copy ? copy->fd() : -1;
  int in = -1;
  const bool limit_once_started = limits_file_size_once_started(options);
  if (options.input_stays_open || limit_once_started) {
    int ends[2];
    // Close-on-exec, so that no other program started meanwhile keeps the
    // pipe open; the child's standard input is a copy without that flag.
    if (pipe2(ends, O_CLOEXEC) != 0) std::abort();
    in = ends[0];
    input_ = ends[1];
  } else {
    in = options.input_through_pipe ? pipe_holding(input) : file_holding(input);
  }
  output_ = file_holding("");
  int out = output_;
  if (options.output_discarded || options.output_fails) {
    out = open(options.output_fails ? "/dev/full" : "/dev/null",
               O_WRONLY | O_CLOEXEC);
    if (out < 0) std::abort();
  } else if (options.file_size_limit || options.output_held ||
             options.output_through_pipe) {
    // The limit holds for every file the program writes, and its output
    // must not be cut by it: the output goes through a pipe, which the limit
    // does not bound, to a process of the tests' own that fills the file.
    // Output held goes into a pipe that nobody reads until drain_output().
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) std::abort();
    held_output_ = ends[0];
    out = ends[1];
  }
  if (options.errors_caught) errors_ = file_holding("");
  pid_ = fork();
  if (pid_ < 0) std::abort();
  if (pid_ == 0) start_child(in, out, errors_, options, program_copy);
  close(in);
  if (out != output_) close(out);
  if (!options.output_held) drain_output();
  if (limit_once_started) {
    // The program shows its menu before it reads anything.
    const auto deadline = std::chrono::steady_clock::now() + kHangBound;
    while (output_so_far().empty() &&
           std::chrono::steady_clock::now() < deadline) {
      usleep(10000);
    }
    if (output_so_far().empty() ||
        !limit_file_size(pid_, *options.file_size_limit)) {
      ADD_FAILURE() << "cannot limit the file size of the running program: "
                    << std::strerror(errno);
    }
  }
  if (input_ >= 0) type(input);
  if (limit_once_started && !options.input_stays_open) end_input();
}

void running_program::drain_output() {
  if (held_output_ < 0) return;
  drainer_ = fork();
  if (drainer_ < 0) std::abort();
  if (drainer_ == 0) {
    // Only the program may hold its input and the pipe's writing end.
    if (input_ >= 0) close(input_);
    char buffer[65536];
    for (;;) {
      const ssize_t n = read(held_output_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) _exit(0);
      if (!write_all(output_, buffer, static_cast<std::size_t>(n))) _exit(1);
    }
  }
  close(std::exchange(held_output_, -1));
}

running_program::~running_program() {
  if (pid_ > 0) kill_and_wait(SIGKILL);
  end_input();
  if (output_ >= 0) close(output_);
  if (errors_ >= 0) close(errors_);
}

void running_program::type(std::string_view more) {
  // A program that has ended reads no more; what it did is in its output.
  const sighandler_t previous = signal(SIGPIPE, SIG_IGN);
  if (input_ >= 0) write_all(input_, more.data(), more.size());
  signal(SIGPIPE, previous);
}

void running_program::end_input() {
  if (input_ >= 0) close(std::exchange(input_, -1));
}

std::string running_program::output_so_far() const { return read_all(output_); }

bool running_program::wait_for_output(std::string_view text,
                                      std::chrono::milliseconds within) const {
  const auto deadline = std::chrono::steady_clock::now() + within;
  for (;;) {
    if (as_compared(output_so_far()).find(text) != std::string::npos) {
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    usleep(10000);
  }
}

bool running_program::wait_for_stop(std::chrono::milliseconds within) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  while (pid_ > 0 && !ended_) {
    int status = 0;
    rusage usage{};
    const pid_t seen = wait4(pid_, &status, WUNTRACED | WNOHANG, &usage);
    if (seen == pid_ && WIFSTOPPED(status)) return true;
    if (seen == pid_) {
      ended_ = status;
      peak_resident_kib_ = usage.ru_maxrss;
      break;
    }
    if (seen < 0 && errno != EINTR) break;
    if (std::chrono::steady_clock::now() >= deadline) break;
    usleep(1000);
  }
  return false;
}

void running_program::resume() {
  if (pid_ > 0 && !ended_) kill(pid_, SIGCONT);
}

int running_program::kill_and_wait(int signal) {
  if (!ended_) kill(pid_, signal);
  return wait();
}

int running_program::wait() {
  // A program that still writes into output held would never end.
  drain_output();
  const int status = ended_ ? *ended_ : wait_for(pid_, &peak_resident_kib_);
  ended_.reset();
  pid_ = -1;
  // The output is all in the file once the drainer has seen the pipe's end.
  if (drainer_ > 0) wait_for(std::exchange(drainer_, -1));
  return status;
}

run_result running_program::finish() {
  end_input();
  const int status = wait();
  run_result result;
  result.peak_resident_kib = peak_resident_kib_;
  result.output = read_all(output_);
  if (errors_ >= 0) result.errors = read_all(errors_);
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  if (tested_program().under_memcheck &&
      result.exit_status == kMemcheckFailedStatus) {
    ADD_FAILURE() << "memcheck found a memory error or a leak in the "
                     "program; its report is on standard error above";
  }
  return result;
}

}  // namespace pol::testing
