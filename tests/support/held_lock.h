// The store's lock taken by a test itself, as another copy of the program
// takes it, until released or destroyed: flock on the file for the native
// build; for the Windows build under wine, whose LockFileEx the system shows
// as an fcntl lock on the file's first byte, that lock. The file is made
// when missing, and opened for reading only when it may not be written.
#ifndef POL_STOCK_TESTS_SUPPORT_HELD_LOCK_H_
#define POL_STOCK_TESTS_SUPPORT_HELD_LOCK_H_

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include "support/run_program.h"

namespace pol::testing {

class lock_held_by_test {
 public:
  explicit lock_held_by_test(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      ADD_FAILURE() << "cannot open " << path;
      return;
    }
    if (tested_program().is_windows_build) {
      struct flock range {};
      range.l_type = F_WRLCK;
      range.l_whence = SEEK_SET;
      range.l_start = 0;
      range.l_len = 1;
      EXPECT_EQ(fcntl(fd_, F_SETLK, &range), 0) << "cannot lock " << path;
    } else {
      EXPECT_EQ(flock(fd_, LOCK_EX | LOCK_NB), 0) << "cannot lock " << path;
    }
  }
  ~lock_held_by_test() { release(); }
  lock_held_by_test(const lock_held_by_test&) = delete;
  lock_held_by_test& operator=(const lock_held_by_test&) = delete;

  void release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

}  // namespace pol::testing

#endif  // POL_STOCK_TESTS_SUPPORT_HELD_LOCK_H_
