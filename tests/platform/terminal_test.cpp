// The pause on a real terminal: it waits for one key with echo off, takes a
// key that sends several bytes whole, and puts the terminal back in line
// mode; the list has let go of the store's lock by then. How the terminal is
// left when a signal ends the program at the pause:
// tests/console/terminal_session_test.cpp.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <termios.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/lock.h"
#include "support/program_texts.h"
#include "support/record_text.h"
#include "support/terminal_session.h"
#include "support/test_folder.h"

namespace pol::testing {
namespace {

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
  write_file("data.txt", record_text({"1", "1", "45", "1000", "Diesel fuel "}));
  terminal_session program;
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.wait_for_screen(kMenu));
  for (const key_case& key : keys) {
    SCOPED_TRACE(key.name);
    program.type("2\n");
    ASSERT_TRUE(program.wait_for_prompt(kPausePrompt)) << program.shown();
    ASSERT_TRUE(program.wait_for_single_key_mode());
    program.type(key.bytes);
    // The next menu comes on a cleared screen, with the terminal back in
    // line mode.
    ASSERT_TRUE(program.wait_for_screen(kMenu)) << program.screen().text();
    EXPECT_TRUE(line_editing_and_echo_on(program.settings()));
  }
  program.type("4\n1\n");
  ASSERT_TRUE(program.wait_for_prompt(kPausePrompt)) << program.shown();
  EXPECT_NE(program.screen().text().find(kDeleted), std::string::npos)
      << program.screen().text();
  ASSERT_TRUE(program.wait_for_single_key_mode());
  program.type("x");
  ASSERT_TRUE(program.wait_for_screen(kMenu));
  program.type("0\n");
  const std::optional<int> status = program.wait_for_end();
  ASSERT_TRUE(status.has_value());
  ASSERT_TRUE(WIFEXITED(*status)) << program.shown();
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_EQ(read_file("data.txt"), "");
}

// The list reads under the store's shared lock and lets go before its
// pause: an operator who leaves the list on the screen keeps no other copy
// waiting.
TEST_F(terminal_test, the_list_lets_go_of_the_lock_before_its_pause) {
  write_file("data.txt", record_text({"1", "1", "45", "1000", "Diesel fuel "}));
  // The list takes its lock only where the lock file exists.
  write_file("data.txt.lock", "");
  terminal_session program;
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.wait_for_screen(kMenu));
  program.type("2\n");
  ASSERT_TRUE(program.wait_for_prompt(kPausePrompt)) << program.shown();
  ASSERT_TRUE(program.wait_for_single_key_mode());

  platform::store_lock change;
  EXPECT_EQ(platform::store_lock::acquire(
                "data.txt.lock", platform::lock_mode::exclusive,
                std::chrono::milliseconds(0), &change),
            platform::lock_status::held);
  change.release();
  program.type("x");
  ASSERT_TRUE(program.wait_for_screen(kMenu));
  program.type("0\n");
  const std::optional<int> status = program.wait_for_end();
  ASSERT_TRUE(status.has_value());
  ASSERT_TRUE(WIFEXITED(*status)) << program.shown();
  EXPECT_EQ(WEXITSTATUS(*status), 0);
}

}  // namespace
}  // namespace pol::testing
