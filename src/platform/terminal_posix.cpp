#include "platform/terminal.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace pol::platform {
namespace {

constexpr char kClearScreen[] = "\x1b[H\x1b[2J\x1b[3J";
constexpr char kEscape = '\x1b';

// The signals that end the program by default and can arrive while it waits
// for a key (Ctrl-C, Ctrl-\, a closed terminal, a kill).
constexpr int kEndingSignals[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM};
constexpr int kSignalCount = sizeof kEndingSignals / sizeof kEndingSignals[0];

// The settings to put back when one of those signals ends the program in
// the middle of a wait.
termios saved_settings;
volatile sig_atomic_t settings_changed = 0;

// Reads one byte from the terminal. False when none came.
bool read_byte(char* byte) {
  ssize_t got = 0;
  do {
    got = read(STDIN_FILENO, byte, 1);
  } while (got < 0 && errno == EINTR);
  return got == 1;
}

extern "C" void restore_settings_and_end(int signal_number) {
  if (settings_changed != 0) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
  }
  // The handler was reset to the default on entry: the signal, raised
  // again, ends the program as it would have.
  raise(signal_number);
}

// Puts the terminal on standard input into single-key mode for its lifetime
// and restores the settings it found, also when a signal ends the program
// meanwhile.
class single_key_mode {
 public:
  single_key_mode() {
    if (tcgetattr(STDIN_FILENO, &saved_settings) != 0) return;
    guard_signals();
    settings_changed = 1;
    active_ = read_keys_without_echo(1, 0);
    if (!active_) settings_changed = 0;
  }
  ~single_key_mode() {
    if (active_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
    settings_changed = 0;
    for (int i = 0; i < kSignalCount; ++i) {
      if (guarded_[i]) sigaction(kEndingSignals[i], &previous_[i], nullptr);
    }
  }
  single_key_mode(const single_key_mode&) = delete;
  single_key_mode& operator=(const single_key_mode&) = delete;

  bool active() const { return active_; }

  // Takes the rest of a key that began with an escape byte: the bytes of an
  // escape sequence (ESC '[' ... final byte, ESC 'O' byte), or the one key
  // that was pressed with Alt. Waits briefly for each byte and stops when
  // none comes.
  void take_rest_of_escape() {
    if (!read_keys_without_echo(0, 1)) return;
    char c = 0;
    if (!read_byte(&c)) return;
    if (c == 'O') {
      read_byte(&c);
    } else if (c == '[') {
      // Parameter and intermediate bytes, up to the final byte.
      bool final_byte = false;
      while (!final_byte && read_byte(&c)) final_byte = c >= '@' && c <= '~';
    }
  }

 private:
  // Turns line editing and echo off; a read then waits for at least
  // `min_bytes` bytes, or gives up after `tenths` tenths of a second
  // without one. False when the terminal refused the settings.
  static bool read_keys_without_echo(cc_t min_bytes, cc_t tenths) {
    termios keys = saved_settings;
    keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    keys.c_cc[VMIN] = min_bytes;
    keys.c_cc[VTIME] = tenths;
    return tcsetattr(STDIN_FILENO, TCSANOW, &keys) == 0;
  }

  // Signals that would end the program get a handler that restores the
  // terminal first; signals that are ignored or handled stay as they are.
  void guard_signals() {
    struct sigaction restore {};
    restore.sa_handler = restore_settings_and_end;
    restore.sa_flags = SA_RESETHAND;
    sigemptyset(&restore.sa_mask);
    for (int i = 0; i < kSignalCount; ++i) {
      if (sigaction(kEndingSignals[i], nullptr, &previous_[i]) != 0 ||
          previous_[i].sa_handler != SIG_DFL) {
        continue;
      }
      guarded_[i] = sigaction(kEndingSignals[i], &restore, nullptr) == 0;
    }
  }

  bool active_ = false;
  struct sigaction previous_[kSignalCount] {};
  bool guarded_[kSignalCount] = {};
};

}  // namespace

bool standard_input_is_terminal() { return isatty(STDIN_FILENO) == 1; }

bool standard_output_is_terminal() { return isatty(STDOUT_FILENO) == 1; }

void write_clear_screen(std::ostream& out) {
  out << kClearScreen;
  out.flush();
}

void wait_for_key() {
  single_key_mode mode;
  if (!mode.active()) return;
  char key = 0;
  // A key such as an arrow arrives as an escape sequence: it is one key
  // press, and the rest of it must not reach the next answer.
  if (read_byte(&key) && key == kEscape) mode.take_rest_of_escape();
}

}  // namespace pol::platform
