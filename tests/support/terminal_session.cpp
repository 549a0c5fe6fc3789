/*
 * Runs a program on a new pseudo-terminal and keeps a grid of cells drawn from the bytes it gives
 * back. The constructor opens the terminal, saves its settings and forks; the child turns into the
 * program while the parent keeps both ends of the terminal. Output is read during the waits: each
 * chunk is appended to the raw record and fed to the screen model, so neither moves on between
 * waits. The waits share one polling loop and differ in the condition they test, and a mark in the
 * raw record separates output already matched from new output.
 */
#include "support/terminal_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "support/run_program.h"

#ifndef POL_STOCK_PROGRAM
#error "POL_STOCK_PROGRAM must name the built program"
#endif

namespace pol::testing {
namespace {

using namespace std::chrono_literals;

// Used both for the window size given to the terminal and for the screen model, so that the
// program and the model wrap and scroll at the same places.
constexpr int kColumns = 80;
constexpr int kRows = 24;
constexpr int kTabWidth = 8;
constexpr char kEscape = '\x1b';
// U+FFFD in UTF-8.
constexpr char kReplacementCharacter[] = "\xEF\xBF\xBD";

// The signals whose default action ends the program; the test process may
// have been started with some of them ignored or blocked.
constexpr int kEndingSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE};

// The number of continuation bytes that follow `lead` in UTF-8, or nothing
// when `lead` cannot begin a sequence.
std::optional<std::size_t> continuation_bytes(unsigned char lead) {
  // C0 and C1 could begin only overlong forms, and F5 and above would pass U+10FFFF, so neither
  // range counts as a lead. For C3 A9 the lead C3 gives 1.
  if (lead >= 0xC2 && lead <= 0xDF) return 1;
  if (lead >= 0xE0 && lead <= 0xEF) return 2;
  if (lead >= 0xF0 && lead <= 0xF4) return 3;
  return std::nullopt;
}

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Runs in the child: makes the terminal its own and runs the program.
[[noreturn]] void start_program(int slave, const terminal_options& options,
                                const std::vector<std::string>& words) {
  // Starts a new session with the slave as its controlling terminal and as descriptors 0, 1 and 2.
  // A failure here or in execvp leaves through _exit, which skips the exit handlers and stream
  // buffers copied from the test process.
  if (login_tty(slave) != 0) _exit(127);
  for (const int signal_number : kEndingSignals) {
    signal(signal_number, SIG_DFL);
  }
  // Ignored signals and the signal mask both survive an exec, so each must be reset before it.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  set_locale_variables(options.locale);
  // These pointers borrow from strings that stay alive until execvp replaces the process.
  std::vector<char*> arguments;
  if (!options.tested_program) {
    arguments.push_back(const_cast<char*>(POL_STOCK_PROGRAM));
  } else {
    const program_under_test& program = tested_program();
    for (const std::string& word : program.runner) {
      arguments.push_back(const_cast<char*>(word.c_str()));
    }
    arguments.push_back(const_cast<char*>(program.path.c_str()));
  }
  for (const std::string& word : words) {
    arguments.push_back(const_cast<char*>(word.c_str()));
  }
  arguments.push_back(nullptr);
  // Returns only on failure. With a runner, its first word is what gets executed, and the
  // program's path follows as an argument.
  execvp(arguments[0], arguments.data());
  _exit(127);
}

}  // namespace

screen_model::screen_model(int columns, int rows, bool utf8)
    : columns_(columns),
      rows_(rows),
      utf8_(utf8),
      cells_(rows, std::vector<std::string>(columns)) {}

// The parser's state lives in members, so an escape sequence or UTF-8 character split between two
// reads goes on in the next call.
void screen_model::feed(std::string_view bytes) {
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (utf8_missing_ > 0) {
      if (is_continuation(byte)) {
        pending_utf8_ += c;
        if (--utf8_missing_ == 0) put(std::move(pending_utf8_));
        continue;
      }
      // A sequence cut short shows as one replacement character.
      utf8_missing_ = 0;
      pending_utf8_.clear();
      put(kReplacementCharacter);
    }
    // A byte that cut a UTF-8 sequence short is still handled here in its own right: C3 followed
    // by "A" fills two cells, the replacement character and then "A".
    switch (state_) {
      case state::escape:
        if (c == '[') {
          state_ = state::control_sequence;
          sequence_.clear();
        } else {
          unknown_.push_back(std::string{kEscape, c});
          state_ = state::text;
        }
        continue;
      case state::control_sequence:
        // A byte from 0x40 to 0x7E ends the sequence and names its action; bytes before it are
        // collected as parameters. In ESC [ 5;10H the parameters are "5;10" and the final byte is
        // H.
        if (byte >= 0x40 && byte <= 0x7E) {
          state_ = state::text;
          run_control_sequence(c);
        } else {
          sequence_ += c;
        }
        continue;
      case state::text:
        break;
    }
    if (c == kEscape) {
      state_ = state::escape;
    } else if (c == '\r') {
      column_ = 0;
    } else if (c == '\n') {
      // Moves down without touching the column; returning to column 0 takes a CR.
      line_feed();
    } else if (c == '\t') {
      // Goes to the next multiple of 8, at most the last column: from 10 to 16, from 75 to 79.
      column_ = std::min((column_ / kTabWidth + 1) * kTabWidth, columns_ - 1);
    } else if (c == '\b') {
      // After a full row column_ is 80, which counts as cell 79 here, so a backspace leads to 78.
      column_ = std::max(std::min(column_, columns_ - 1) - 1, 0);
    } else if (byte < 0x20 || byte == 0x7F) {
      // Other control bytes draw nothing.
    } else if (byte < 0x80 || !utf8_) {
      put(std::string(1, c));
    } else if (const auto missing = continuation_bytes(byte)) {
      pending_utf8_.assign(1, c);
      utf8_missing_ = *missing;
    } else {
      put(kReplacementCharacter);
    }
  }
}

// Wrapping is put off until another character comes. The 80th character leaves column_ at 80 on
// the same row, so a CR LF right after it moves down one row, not two.
void screen_model::put(std::string cell) {
  if (column_ >= columns_) {
    column_ = 0;
    line_feed();
  }
  cells_[row_][column_] = std::move(cell);
  ++column_;
}

void screen_model::line_feed() {
  if (row_ + 1 < rows_) {
    ++row_;
    return;
  }
  // The top row must be saved before it is erased. The cursor's row_ stays at the bottom while the
  // rows move up beneath it.
  scrollback_.push_back(row_text(0, columns_));
  cells_.erase(cells_.begin());
  cells_.emplace_back(columns_);
}

// Clears the cells from `from` up to but not including `to`.
void screen_model::erase_row(int row, int from, int to) {
  for (int column = from; column < to; ++column) cells_[row][column].clear();
}

void screen_model::run_control_sequence(char final_byte) {
  std::vector<int> parameters;
  std::istringstream in(sequence_);
  std::string parameter;
  while (std::getline(in, parameter, ';')) {
    // An empty field counts as 0, so ";5" gives 0 and 5.
    parameters.push_back(parameter.empty() ? 0 : std::atoi(parameter.c_str()));
  }
  const int first = parameters.empty() ? 0 : parameters[0];
  // For moves and positions a missing or zero parameter means 1; the erasing sequences use
  // `first`, where 0 has its own meaning.
  const int count = std::max(first, 1);
  // A cursor waiting to wrap acts on the last cell, which keeps the erasing below inside the row.
  const int column = std::min(column_, columns_ - 1);
  switch (final_byte) {
    case 'H':
    case 'f':
      // Positions count from 1 and are clamped to the screen: ESC [ 5;10H sets row_ 4 and column_
      // 9, and ESC [ H goes to the top left.
      row_ = std::clamp(count, 1, rows_) - 1;
      column_ = parameters.size() > 1
                    ? std::clamp(parameters[1], 1, columns_) - 1
                    : 0;
      return;
    case 'A':
      row_ = std::max(row_ - count, 0);
      return;
    case 'B':
      row_ = std::min(row_ + count, rows_ - 1);
      return;
    case 'C':
      column_ = std::min(column + count, columns_ - 1);
      return;
    case 'D':
      column_ = std::max(column - count, 0);
      return;
    case 'J':
      // 0 erases from the cursor to the end of the screen, 2 erases all of it; the cursor stays
      // where it is.
      if (first == 0 || first == 2) {
        for (int row = first == 0 ? row_ + 1 : 0; row < rows_; ++row) {
          erase_row(row, 0, columns_);
        }
        if (first == 0) erase_row(row_, column, columns_);
      } else if (first == 1) {
        for (int row = 0; row < row_; ++row) erase_row(row, 0, columns_);
        // The cell under the cursor is erased too, hence the + 1.
        erase_row(row_, 0, column + 1);
      } else if (first == 3) {
        scrollback_.clear();
      }
      return;
    case 'K':
      if (first == 0) erase_row(row_, column, columns_);
      if (first == 1) erase_row(row_, 0, column + 1);
      if (first == 2) erase_row(row_, 0, columns_);
      return;
    default:
      unknown_.push_back(std::string{kEscape, '['} + sequence_ + final_byte);
  }
}

// `end` counts cells, not bytes: a cell may hold a UTF-8 sequence of several bytes.
std::string screen_model::row_text(int row, int end) const {
  std::string text;
  for (int column = 0; column < end; ++column) {
    const std::string& cell = cells_[row][column];
    text += cell.empty() ? " " : cell;
  }
  return text;
}

std::string screen_model::text() const {
  std::vector<std::string> lines;
  for (int row = 0; row < rows_; ++row) {
    std::string line = row_text(row, columns_);
    // For a row of blanks the search gives npos, and npos + 1 wraps to 0, so the whole line is
    // erased.
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(std::move(line));
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::string screen_model::before_cursor() const {
  return row_text(row_, std::min(column_, columns_));
}

// A failed step is reported to the test and leaves pid_ at or below 0, so started() is false.
terminal_session::terminal_session(const terminal_options& options,
                                   const std::vector<std::string>& arguments)
    : screen_(kColumns, kRows, options.utf8_screen) {
  winsize size{};
  size.ws_col = kColumns;
  size.ws_row = kRows;
  if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
    ADD_FAILURE() << "cannot open a pseudo-terminal: " << std::strerror(errno);
    master_ = slave_ = -1;
    return;
  }
  // Both descriptors close on exec; the program keeps the copies that login_tty makes as its
  // standard streams.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  // Read before the fork, so that the program cannot have changed them yet.
  if (tcgetattr(slave_, &settings_before_) != 0) {
    ADD_FAILURE() << "cannot read the terminal's settings";
    return;
  }
  pid_ = fork();
  if (pid_ < 0) {
    ADD_FAILURE() << "cannot fork: " << std::strerror(errno);
    return;
  }
  if (pid_ == 0) start_program(slave_, options, arguments);
}

// SIGKILL cannot be caught, so the waitpid that reaps the child does not depend on the program's
// cooperation.
terminal_session::~terminal_session() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
}

// A write may take just part of the keys; the loop goes on with the rest.
void terminal_session::type(std::string_view keys) {
  while (!keys.empty()) {
    const ssize_t done = write(master_, keys.data(), keys.size());
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      ADD_FAILURE() << "cannot type on the terminal: " << std::strerror(errno);
      return;
    }
    keys.remove_prefix(static_cast<std::size_t>(done));
  }
}

// 0 means nothing came this time, by timeout or interruption, and the caller may try again; no
// value means that reading is over.
std::optional<std::size_t> terminal_session::read_output(
    std::chrono::milliseconds timeout) {
  if (master_ < 0) return std::nullopt;
  pollfd ready{master_, POLLIN, 0};
  const int polled = poll(&ready, 1, static_cast<int>(timeout.count()));
  if (polled < 0) {
    if (errno == EINTR) return 0;
    return std::nullopt;
  }
  if (polled == 0) return 0;
  char buffer[4096];
  const ssize_t got = read(master_, buffer, sizeof buffer);
  if (got < 0 && errno == EINTR) return 0;
  if (got <= 0) return std::nullopt;
  const std::string_view bytes(buffer, static_cast<std::size_t>(got));
  shown_.append(bytes);
  screen_.feed(bytes);
  return bytes.size();
}

// The condition is tested before any reading, so output already read can satisfy it. Reads wait at
// most 50 ms, which lets conditions that do not depend on output, such as a settings change, be
// tested again while the program is silent.
bool terminal_session::wait_until(const std::function<bool()>& done,
                                  std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!read_output(50ms)) return done();
  }
  return true;
}

bool terminal_session::wait_for(std::string_view text,
                                std::chrono::milliseconds limit) {
  return wait_until(
      [&] {
        // Searches the whole record from the mark, so text split between reads is found, and each
        // match is used up. With "ab ab" shown, a first wait for "ab" moves seen_ to 2 and a
        // second moves it to 5.
        const std::size_t found = shown_.find(text, seen_);
        if (found == std::string::npos) return false;
        seen_ = found + text.size();
        return true;
      },
      limit);
}

bool terminal_session::wait_for_prompt(std::string_view prompt) {
  // A prompt that came out before is no answer to this wait.
  if (!wait_for(prompt)) return false;
  return wait_until([&] {
    const std::string line = screen_.before_cursor();
    // The length is checked first because the unsigned subtraction would wrap on a shorter line.
    return line.size() >= prompt.size() &&
           std::string_view(line).substr(line.size() - prompt.size()) == prompt;
  });
}

bool terminal_session::wait_for_screen(std::string_view text,
                                       std::string_view before_cursor) {
  // The screen as it was before the last keys is no answer to this wait,
  // nor is one drawn halfway: its cursor is not yet where it ends.
  if (!wait_until([&] {
        return shown_.size() > seen_ && screen_.text() == text &&
               screen_.before_cursor() == before_cursor;
      })) {
    return false;
  }
  seen_ = shown_.size();
  return true;
}

bool terminal_session::wait_for_single_key_mode() {
  return wait_until([&] {
    const termios now = settings();
    return (now.c_lflag & (ICANON | ECHO)) == 0;
  });
}

std::optional<int> terminal_session::wait_for_end() {
  if (pid_ <= 0) return std::nullopt;
  int status = 0;
  // WNOHANG lets wait_until go on reading between checks; a program blocked on a full terminal
  // could otherwise never end.
  const bool ended = wait_until([&] {
    const pid_t waited = waitpid(pid_, &status, WNOHANG);
    return waited == pid_ || (waited < 0 && errno != EINTR);
  });
  if (!ended) return std::nullopt;
  // The child is reaped and its number may be reused, so the destructor must not signal it.
  pid_ = -1;
  // What the program wrote last may still be in the terminal.
  while (read_output(0ms).value_or(0) > 0) {
  }
  // The raw wait status, to be taken apart with WIFEXITED, WEXITSTATUS and the like.
  return status;
}

termios terminal_session::settings() const {
  termios now{};
  if (tcgetattr(slave_, &now) != 0) {
    ADD_FAILURE() << "cannot read the terminal's settings";
  }
  return now;
}

::testing::AssertionResult same_terminal_settings(const termios& expected,
                                                  const termios& actual) {
  std::ostringstream differences;
  // Values are printed in octal with a leading 0; an equal field adds nothing, so an empty text at
  // the end means equal settings.
  const auto compare = [&](const char* field, unsigned long want,
                           unsigned long got) {
    if (want != got) {
      differences << field << ": 0" << std::oct << want << " before, 0" << got
                  << " after" << std::dec << "\n";
    }
  };
  compare("c_iflag", expected.c_iflag, actual.c_iflag);
  compare("c_oflag", expected.c_oflag, actual.c_oflag);
  compare("c_cflag", expected.c_cflag, actual.c_cflag);
  compare("c_lflag", expected.c_lflag, actual.c_lflag);
  compare("c_line", expected.c_line, actual.c_line);
  compare("input speed", cfgetispeed(&expected), cfgetispeed(&actual));
  compare("output speed", cfgetospeed(&expected), cfgetospeed(&actual));
  for (std::size_t i = 0; i < NCCS; ++i) {
    const std::string field = "c_cc[" + std::to_string(i) + "]";
    compare(field.c_str(), expected.c_cc[i], actual.c_cc[i]);
  }
  if (differences.str().empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differences.str();
}

}  // namespace pol::testing
