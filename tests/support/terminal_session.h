// Test support: the built pol-stock on a pseudo-terminal of the test's own,
// as an operator sees it. The test types keys into the terminal, and what
// the program writes goes through the terminal (its echo of the typed keys,
// its line-break translation) into a small model of a screen: a grid of
// character cells with a cursor and a scrollback, drawn from the bytes the
// way a terminal draws them. Every wait is bounded; the program is killed and
// the terminal closed when the session ends.
#ifndef POL_STOCK_TESTS_SUPPORT_TERMINAL_SESSION_H_
#define POL_STOCK_TESTS_SUPPORT_TERMINAL_SESSION_H_

#include <gtest/gtest.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/run_program.h"
#include "support/time_bounds.h"

namespace pol::testing {

// What a terminal of `columns` by `rows` cells shows after the bytes fed to
// it. It knows what the program and the terminal's echo send: printable
// bytes, CR, LF, tab, backspace, and the control sequences that move the
// cursor and erase (ESC [ H, J, K, A to D). A `utf8` screen draws each UTF-8
// sequence in one cell and a byte that is no part of one as U+FFFD, as a
// UTF-8 terminal does; otherwise each byte is one cell, as on a terminal of
// a single-byte character set.
class screen_model {
 public:
  screen_model(int columns, int rows, bool utf8);

  void feed(std::string_view bytes);

  // The rows from the top down to the last one that holds anything, each
  // without its trailing blanks and ended by "\n"; "" for an empty screen.
  std::string text() const;

  // The cursor's row up to the cursor, blanks included.
  std::string before_cursor() const;

  // How many rows have scrolled off the top and can still be scrolled back.
  std::size_t scrollback_rows() const { return scrollback_.size(); }

  // Control sequences the model does not know, as they came.
  const std::vector<std::string>& unknown_sequences() const { return unknown_; }

 private:
  enum class state { text, escape, control_sequence };

  void put(std::string cell);
  void line_feed();
  void run_control_sequence(char final_byte);
  void erase_row(int row, int from, int to);
  std::string row_text(int row, int end) const;

  int columns_;
  int rows_;
  bool utf8_;
  std::vector<std::vector<std::string>> cells_;  // "" is a blank cell
  std::vector<std::string> scrollback_;
  int row_ = 0;
  int column_ = 0;  // columns_ when the next character wraps
  state state_ = state::text;
  std::string sequence_;
  std::string pending_utf8_;
  std::size_t utf8_missing_ = 0;
  std::vector<std::string> unknown_;
};

struct terminal_options {
  // The program's only locale variables (see set_locale_variables).
  locale_variables locale = {{"LC_ALL", "C"}};
  // Whether the screen model draws UTF-8 (see screen_model).
  bool utf8_screen = false;
  // Run the program that the end-to-end tests run (tested_program(), with
  // its runner), not the built one.
  bool tested_program = false;
};

// The program running on a new pseudo-terminal of 80 by 24 cells in the
// current folder, as its controlling terminal, with the default action for
// every signal that ends it and no signal blocked.
class terminal_session {
 public:
  // `arguments` are handed to the program after its path, in this order.
  explicit terminal_session(const terminal_options& options = {},
                            const std::vector<std::string>& arguments = {});
  ~terminal_session();
  terminal_session(const terminal_session&) = delete;
  terminal_session& operator=(const terminal_session&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Types `keys` on the terminal's keyboard.
  void type(std::string_view keys);

  // Reads what the program shows until `text` has come out since the last
  // wait_for. False when it does not come within `limit`.
  bool wait_for(std::string_view text,
                std::chrono::milliseconds limit = kHangBound);

  // Reads what the program shows until `prompt` has come out since the last
  // wait_for and the screen ends in it at the cursor. False when it does not
  // within kHangBound.
  bool wait_for_prompt(std::string_view prompt);

  // Reads what the program shows until, with something new shown since the
  // last wait, the screen's text() is `text` and the cursor stands after
  // `before_cursor` on its row; everything shown so far then counts as
  // seen. False when it is not so within kHangBound.
  bool wait_for_screen(std::string_view text,
                       std::string_view before_cursor = "");

  // Waits until the program has turned line editing and echo off to wait
  // for a key. False when it does not within kHangBound.
  bool wait_for_single_key_mode();

  // Waits for the program to end, reading what it shows meanwhile. Gives
  // its wait status, or nothing when it does not end within kHangBound.
  std::optional<int> wait_for_end();

  // The terminal's settings now, and before the program started.
  termios settings() const;
  const termios& settings_before() const { return settings_before_; }

  const screen_model& screen() const { return screen_; }
  // Every byte the terminal gave back, echo included.
  const std::string& shown() const { return shown_; }

 private:
  // Reads what is there, waiting at most `timeout`. Gives the number of
  // bytes read, or nothing once the terminal gives nothing more.
  std::optional<std::size_t> read_output(std::chrono::milliseconds timeout);
  bool wait_until(const std::function<bool()>& done,
                  std::chrono::milliseconds limit = kHangBound);

  int master_ = -1;
  int slave_ = -1;  // kept open so that the settings stay readable
  pid_t pid_ = -1;
  termios settings_before_{};
  screen_model screen_;
  std::string shown_;
  std::size_t seen_ = 0;
};

// Whether two sets of terminal settings are equal field by field; the
// message names each field that differs.
::testing::AssertionResult same_terminal_settings(const termios& expected,
                                                  const termios& actual);

}  // namespace pol::testing

#endif  // POL_STOCK_TESTS_SUPPORT_TERMINAL_SESSION_H_
