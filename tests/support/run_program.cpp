#include "support/run_program.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#ifndef POL_STOCK_PROGRAM
#error "POL_STOCK_PROGRAM must name the built program"
#endif

namespace pol::testing {
namespace {

// An unlinked temporary file holding `bytes`, positioned at its start.
int file_holding(std::string_view bytes) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "pol-stock-io-XXXXXX").string();
  const int fd = mkstemp(pattern.data());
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

std::string read_all(int fd) {
  std::string bytes;
  if (lseek(fd, 0, SEEK_SET) != 0) return bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

// Runs in the child: sets it up as asked and runs the program.
[[noreturn]] void start_child(int input, int output,
                              const run_options& options) {
  if (dup2(input, STDIN_FILENO) < 0 || dup2(output, STDOUT_FILENO) < 0) {
    _exit(127);
  }
  if (options.file_size_limit) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{*options.file_size_limit, *options.file_size_limit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
  }
  if (options.as_unprivileged_user) {
    const std::optional<uid_t> user = unprivileged_user();
    if (!user || setgid(*user) != 0 || setuid(*user) != 0) _exit(127);
  }
  execl(POL_STOCK_PROGRAM, POL_STOCK_PROGRAM, static_cast<char*>(nullptr));
  _exit(127);
}

int wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

}  // namespace

std::optional<uid_t> unprivileged_user() {
  if (geteuid() != 0) return std::nullopt;
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) return std::nullopt;
  return nobody->pw_uid;
}

run_result run_program(std::string_view input, const run_options& options) {
  const int in = file_holding(input);
  const int out = file_holding("");
  const pid_t pid = fork();
  if (pid < 0) std::abort();
  if (pid == 0) start_child(in, out, options);
  const int status = wait_for(pid);
  run_result result;
  result.output = read_all(out);
  close(in);
  close(out);
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

running_program::running_program(std::string_view input) {
  const int in = file_holding(input);
  const int out = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (out < 0) std::abort();
  pid_ = fork();
  if (pid_ < 0) std::abort();
  if (pid_ == 0) start_child(in, out, {});
  close(in);
  close(out);
}

running_program::~running_program() {
  if (pid_ > 0) kill_and_wait(SIGKILL);
}

int running_program::kill_and_wait(int signal) {
  kill(pid_, signal);
  return wait();
}

int running_program::wait() {
  const int status = wait_for(pid_);
  pid_ = -1;
  return status;
}

}  // namespace pol::testing
