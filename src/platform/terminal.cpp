/*
 * Answers whether the standard streams are terminals, clears the screen through the caller's
 * stream, and waits for a key while a scoped object holds the terminal in single-key mode, its
 * destructor restoring the settings after the read.
 */
#include "platform/terminal.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace pol::platform {
namespace {

constexpr char kClearScreen[] = "\x1b[H\x1b[2J\x1b[3J";

// Puts the terminal on `fd` into single-key mode for its lifetime and
// restores the settings it found.
class single_key_mode {
 public:
  explicit single_key_mode(int fd) : fd_(fd) {
    // Leaves active_ false, so the destructor never applies settings that were not read.
    if (tcgetattr(fd_, &saved_) != 0) return;
    termios raw = saved_;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    // With these two values a read blocks, without a timeout, until one byte is there.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    active_ = tcsetattr(fd_, TCSANOW, &raw) == 0;
  }
  ~single_key_mode() {
    if (active_) tcsetattr(fd_, TCSANOW, &saved_);
  }
  single_key_mode(const single_key_mode&) = delete;
  single_key_mode& operator=(const single_key_mode&) = delete;

  bool active() const { return active_; }

 private:
  int fd_;
  termios saved_{};
  bool active_ = false;
};

}  // namespace

bool standard_input_is_terminal() { return isatty(STDIN_FILENO) == 1; }

bool standard_output_is_terminal() { return isatty(STDOUT_FILENO) == 1; }

void write_clear_screen(std::ostream& out) {
  out << kClearScreen;
  out.flush();
}

void wait_for_key() {
  const single_key_mode mode(STDIN_FILENO);
  if (!mode.active()) return;
  char key = 0;
  ssize_t got = 0;
  do {
    // Only an interrupted read is repeated; end of input ends the wait too.
    got = read(STDIN_FILENO, &key, 1);
  } while (got < 0 && errno == EINTR);
}

}  // namespace pol::platform
