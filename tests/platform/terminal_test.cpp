// The program on a real terminal: the pause waits for one key with echo off,
// takes an arrow key whole, and leaves the terminal as it found it, also
// when Ctrl-C ends the program at the pause.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>

#include "support/program_texts.h"
#include "support/test_folder.h"

namespace pol::testing {
namespace {

using namespace std::chrono_literals;

// The program running on a new pseudo-terminal in the current folder. It
// starts with SIGINT at its default and unblocked, whatever the test
// program inherited: a program keeps an ignored SIGINT, as a shell's
// background job does, and Ctrl-C would then do nothing.
class program_on_terminal {
 public:
  program_on_terminal() {
    pid_ = forkpty(&terminal_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      sigset_t interrupt;
      sigemptyset(&interrupt);
      sigaddset(&interrupt, SIGINT);
      if (signal(SIGINT, SIG_DFL) == SIG_ERR ||
          sigprocmask(SIG_UNBLOCK, &interrupt, nullptr) != 0) {
        _exit(127);
      }
      execl(POL_STOCK_PROGRAM, POL_STOCK_PROGRAM, static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~program_on_terminal() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (terminal_ >= 0) close(terminal_);
  }
  program_on_terminal(const program_on_terminal&) = delete;
  program_on_terminal& operator=(const program_on_terminal&) = delete;

  bool started() const { return pid_ > 0; }

  void type(std::string_view keys) {
    ASSERT_EQ(write(terminal_, keys.data(), keys.size()),
              static_cast<ssize_t>(keys.size()));
  }

  // Reads what the program shows until `text` has appeared since the last
  // wait; false when it does not appear within a few seconds.
  bool wait_for(std::string_view text) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
      const std::size_t found = shown_.find(text, seen_);
      if (found != std::string::npos) {
        seen_ = found + text.size();
        return true;
      }
      if (std::chrono::steady_clock::now() > deadline) return false;
      pollfd ready{terminal_, POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t got = read(terminal_, buffer, sizeof buffer);
      if (got <= 0) return false;
      shown_.append(buffer, static_cast<std::size_t>(got));
    }
  }

  // Waits for the program to end; gives the wait status.
  int wait_for_end() {
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) return -1;
      wait_for("\x01never");  // keep draining the terminal
    }
    pid_ = -1;
    return status;
  }

  termios settings() const {
    termios now{};
    tcgetattr(terminal_, &now);
    return now;
  }

  // Waits until the program has turned line editing and echo off for its
  // wait for a key; false when it does not within a few seconds.
  bool wait_for_single_key_mode() const {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      const termios now = settings();
      if ((now.c_lflag & (ICANON | ECHO)) == 0) return true;
      usleep(1000);
    }
    return false;
  }

  const std::string& shown() const { return shown_; }

 private:
  int terminal_ = -1;
  pid_t pid_ = -1;
  std::string shown_;
  std::size_t seen_ = 0;
};

bool line_editing_and_echo_on(const termios& settings) {
  return (settings.c_lflag & ICANON) != 0 && (settings.c_lflag & ECHO) != 0;
}

class terminal_test : public in_test_folder {};

// Keys that send more than one byte are each one key press at the pause: no
// part of them may reach the next answer.
TEST_F(terminal_test, pause_takes_each_key_whole) {
  struct key_case {
    const char* name;
    std::string_view bytes;
  };
  const key_case keys[] = {
      {"letter", "x"},
      {"enter", "\n"},
      {"arrow_up", "\x1b[A"},
      {"function_key_1", "\x1bOP"},
      {"function_key_5", "\x1b[15~"},
      {"alt_x", "\x1bx"},
      {"escape", "\x1b"},
  };
  write_file("data.txt", "1 1 45 1000\nDiesel fuel \n<br/>\n");
  program_on_terminal program;
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.wait_for("0 - exit"));
  for (const key_case& key : keys) {
    SCOPED_TRACE(key.name);
    program.type("2\n");
    ASSERT_TRUE(program.wait_for(kPausePrompt)) << program.shown();
    ASSERT_TRUE(program.wait_for_single_key_mode());
    program.type(key.bytes);
    // The next menu comes on a cleared screen, with the terminal back in
    // line mode.
    ASSERT_TRUE(program.wait_for("\x1b[H\x1b[2J\x1b[3J"));
    ASSERT_TRUE(program.wait_for("0 - exit"));
    EXPECT_TRUE(line_editing_and_echo_on(program.settings()));
  }
  program.type("4\n1\n");
  ASSERT_TRUE(program.wait_for("The record was deleted.")) << program.shown();
  program.type("x");
  ASSERT_TRUE(program.wait_for("0 - exit"));
  program.type("0\n");
  const int status = program.wait_for_end();
  ASSERT_TRUE(WIFEXITED(status)) << program.shown();
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file("data.txt"), "");
}

TEST_F(terminal_test, ctrl_c_at_the_pause_leaves_the_terminal_as_it_was) {
  program_on_terminal program;
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.wait_for("0 - exit"));
  program.type("2\n");
  ASSERT_TRUE(program.wait_for(kPausePrompt));
  ASSERT_TRUE(program.wait_for_single_key_mode());
  program.type("\x03");
  const int status = program.wait_for_end();
  ASSERT_TRUE(WIFSIGNALED(status)) << program.shown();
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  EXPECT_TRUE(line_editing_and_echo_on(program.settings()));
}

}  // namespace
}  // namespace pol::testing
