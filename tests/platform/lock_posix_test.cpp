// The store lock on POSIX systems: which holders exclude which, the bounded
// wait, release by the holder and by the end of its process, the lock
// file's making and opening, links and other hostile names included, and
// its name going while it is held or waited for; and the data file's own
// lock.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "platform/lock.h"
#include "support/run_program.h"
#include "support/test_folder.h"
#include "support/time_bounds.h"

namespace pol::platform {
namespace {

using namespace std::chrono_literals;
using testing::file_exists;
using testing::in_test_folder;
using testing::kHangBound;
using testing::read_file;
using testing::write_file;

constexpr char kLockFile[] = "data.txt.lock";

// A child process that takes the lock, tells so through a pipe, and holds
// it until it is killed.
class holding_process {
 public:
  explicit holding_process(lock_mode mode) {
    int ends[2];
    if (pipe(ends) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ends[0]);
      store_lock lock;
      const char taken =
          store_lock::acquire(kLockFile, mode, 0ms, &lock) == lock_status::held
              ? 'y'
              : 'n';
      if (write(ends[1], &taken, 1) != 1) _exit(1);
      for (;;) pause();
    }
    close(ends[1]);
    char taken = 0;
    held_ = pid_ > 0 && read(ends[0], &taken, 1) == 1 && taken == 'y';
    close(ends[0]);
  }
  ~holding_process() { end(); }
  holding_process(const holding_process&) = delete;
  holding_process& operator=(const holding_process&) = delete;

  bool held() const { return held_; }

  // Kills the process and waits for its end.
  void end() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

class lock_test : public in_test_folder {};

TEST_F(lock_test, holders_exclude_each_other_by_mode) {
  const struct {
    lock_mode first;
    lock_mode second;
    lock_status second_gets;
  } cases[] = {
      {lock_mode::exclusive, lock_mode::exclusive, lock_status::busy},
      {lock_mode::exclusive, lock_mode::shared, lock_status::busy},
      {lock_mode::shared, lock_mode::exclusive, lock_status::busy},
      {lock_mode::shared, lock_mode::shared, lock_status::held},
  };
  write_file(kLockFile, "");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.first)) + " then " +
                 std::to_string(static_cast<int>(c.second)));
    // Two opens of the lock file exclude each other as two processes do.
    store_lock first;
    ASSERT_EQ(store_lock::acquire(kLockFile, c.first, 0ms, &first),
              lock_status::held);
    store_lock second;
    EXPECT_EQ(store_lock::acquire(kLockFile, c.second, 0ms, &second),
              c.second_gets);
    EXPECT_EQ(second.is_held(), c.second_gets == lock_status::held);
    // And so does another process.
    first.release();
    second.release();
    holding_process other(c.first);
    ASSERT_TRUE(other.held());
    EXPECT_EQ(store_lock::acquire(kLockFile, c.second, 0ms, &second),
              c.second_gets);
  }
}

TEST_F(lock_test, a_busy_lock_is_waited_for_as_long_as_asked) {
  holding_process other(lock_mode::exclusive);
  ASSERT_TRUE(other.held());
  store_lock lock;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(store_lock::acquire(kLockFile, lock_mode::exclusive, 300ms, &lock),
            lock_status::busy);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, 300ms);
  EXPECT_LT(waited, 300ms + kHangBound);
  EXPECT_FALSE(lock.is_held());
}

TEST_F(lock_test, the_end_of_the_holding_process_lets_go_during_the_wait) {
  // The holder is killed, as by a crash, while the lock is waited for.
  holding_process other(lock_mode::exclusive);
  ASSERT_TRUE(other.held());
  std::thread killer([&other] {
    std::this_thread::sleep_for(200ms);
    other.end();
  });
  store_lock lock;
  const auto start = std::chrono::steady_clock::now();
  // A wait that a slow machine cannot outlast: the lock comes as soon as
  // the holder is gone.
  const lock_status status =
      store_lock::acquire(kLockFile, lock_mode::exclusive, kHangBound, &lock);
  const auto waited = std::chrono::steady_clock::now() - start;
  killer.join();
  EXPECT_EQ(status, lock_status::held);
  EXPECT_GE(waited, 200ms);
}

// Whether another open of the lock file can take it exclusively now.
bool is_free() {
  store_lock probe;
  return store_lock::acquire(kLockFile, lock_mode::exclusive, 0ms, &probe) ==
         lock_status::held;
}

TEST_F(lock_test, a_lock_is_let_go_when_released_destroyed_or_replaced) {
  store_lock lock;
  ASSERT_EQ(store_lock::acquire(kLockFile, lock_mode::exclusive, 0ms, &lock),
            lock_status::held);
  // A moved lock still holds; the one it came from lets go of nothing.
  store_lock moved(std::move(lock));
  EXPECT_FALSE(lock.is_held());
  EXPECT_TRUE(moved.is_held());
  EXPECT_FALSE(is_free());
  store_lock assigned;
  assigned = std::move(moved);
  EXPECT_TRUE(assigned.is_held());
  EXPECT_FALSE(is_free());
  assigned.release();
  EXPECT_FALSE(assigned.is_held());
  EXPECT_TRUE(is_free());
  assigned.release();  // a second release does nothing

  {
    store_lock scoped;
    ASSERT_EQ(store_lock::acquire(kLockFile, lock_mode::shared, 0ms, &scoped),
              lock_status::held);
    EXPECT_FALSE(is_free());
  }
  EXPECT_TRUE(is_free());

  // A holder given another lock lets go of the one it had.
  ASSERT_EQ(store_lock::acquire(kLockFile, lock_mode::exclusive, 0ms, &lock),
            lock_status::held);
  write_file("other.lock", "");
  ASSERT_EQ(store_lock::acquire("other.lock", lock_mode::exclusive, 0ms, &lock),
            lock_status::held);
  EXPECT_TRUE(is_free());
  lock = store_lock();
  store_lock probe;
  EXPECT_EQ(
      store_lock::acquire("other.lock", lock_mode::exclusive, 0ms, &probe),
      lock_status::held);
}

TEST_F(lock_test, only_an_exclusive_lock_makes_the_lock_file) {
  store_lock lock;
  EXPECT_EQ(store_lock::acquire(kLockFile, lock_mode::shared, 0ms, &lock),
            lock_status::missing);
  EXPECT_FALSE(file_exists(kLockFile));

  const mode_t previous = umask(027);
  const lock_status made =
      store_lock::acquire(kLockFile, lock_mode::exclusive, 0ms, &lock);
  umask(previous);
  EXPECT_EQ(made, lock_status::held);
  struct stat info {};
  ASSERT_EQ(lstat(kLockFile, &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  lock.release();
  // Left in place, empty.
  EXPECT_EQ(read_file(kLockFile), "");
}

TEST_F(lock_test, a_lock_file_this_user_may_only_read_locks_as_well) {
  write_file(kLockFile, "");
  ASSERT_EQ(chmod(kLockFile, 0444), 0);
  const std::optional<testing::user_ids> nobody = testing::unprivileged_user();
  if (geteuid() == 0 && !nobody) {
    GTEST_SKIP() << "runs as a root that cannot become \"nobody\"";
  }
  // Root may write any file: the try runs as another user then.
  const pid_t child = fork();
  if (child == 0) {
    // The child stays in the test's folder, whatever the folders above it
    // allow.
    if (nobody && (setgroups(0, nullptr) != 0 || setgid(nobody->group) != 0 ||
                   setuid(nobody->user) != 0)) {
      _exit(2);
    }
    store_lock lock;
    _exit(store_lock::acquire(kLockFile, lock_mode::exclusive, 0ms, &lock) ==
                  lock_status::held
              ? 0
              : 1);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(lock_test, a_name_that_is_no_plain_file_is_never_locked_through) {
  write_file("elsewhere", "");
  const struct {
    const char* name;
    void (*plant)();
  } cases[] = {
      {"link to a missing file",
       [] { ASSERT_EQ(symlink("missing", kLockFile), 0); }},
      {"link to a file", [] { ASSERT_EQ(symlink("elsewhere", kLockFile), 0); }},
      {"folder", [] { ASSERT_EQ(mkdir(kLockFile, 0777), 0); }},
      {"FIFO", [] { ASSERT_EQ(mkfifo(kLockFile, 0666), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.plant();
    for (const lock_mode mode : {lock_mode::shared, lock_mode::exclusive}) {
      store_lock lock;
      EXPECT_EQ(store_lock::acquire(kLockFile, mode, 0ms, &lock),
                lock_status::unavailable);
      EXPECT_FALSE(lock.is_held());
    }
    EXPECT_FALSE(file_exists("missing"));
    std::filesystem::remove(kLockFile);
  }
}

// What can become of the lock file's name while a lock is held on it.
struct name_change {
  const char* name;
  void (*make)();
};

const name_change kNameChanges[] = {
    {"removed", [] { ASSERT_EQ(unlink(kLockFile), 0); }},
    {"renamed", [] { ASSERT_EQ(rename(kLockFile, "moved.lock"), 0); }},
    {"replaced by a file",
     [] {
       write_file("new.lock", "");
       ASSERT_EQ(rename("new.lock", kLockFile), 0);
     }},
    {"replaced by a folder",
     [] {
       ASSERT_EQ(unlink(kLockFile), 0);
       ASSERT_EQ(mkdir(kLockFile, 0777), 0);
     }},
};

void undo_name_changes() {
  std::filesystem::remove(kLockFile);
  std::filesystem::remove("moved.lock");
}

TEST_F(lock_test, a_lock_is_on_its_file_only_while_the_file_has_the_name) {
  for (const name_change& change : kNameChanges) {
    SCOPED_TRACE(change.name);
    for (const lock_mode mode : {lock_mode::shared, lock_mode::exclusive}) {
      write_file(kLockFile, "");
      store_lock lock;
      ASSERT_EQ(store_lock::acquire(kLockFile, mode, 0ms, &lock),
                lock_status::held);
      EXPECT_TRUE(lock.is_on(kLockFile));
      EXPECT_FALSE(lock.is_on("other.lock"));
      change.make();
      EXPECT_FALSE(lock.is_on(kLockFile));
      EXPECT_TRUE(lock.is_held());
      lock.release();
      EXPECT_FALSE(lock.is_on(kLockFile));
      undo_name_changes();
    }
  }
}

TEST_F(lock_test, a_lock_file_whose_name_goes_is_let_go_for_the_new_one) {
  // The holder of the old file keeps it locked (stopped or stuck), or lets
  // go of it right after the name changed: either way the lock is taken on
  // the file that has the name now.
  for (const bool holder_ends : {false, true}) {
    for (const name_change& change : kNameChanges) {
      SCOPED_TRACE(std::string(change.name) +
                   (holder_ends ? ", then the holder ends" : ""));
      write_file(kLockFile, "");
      holding_process old_holder(lock_mode::exclusive);
      ASSERT_TRUE(old_holder.held());
      // The name changes while the lock is waited for.
      std::thread changer([&change, &old_holder, holder_ends] {
        std::this_thread::sleep_for(200ms);
        change.make();
        if (holder_ends) old_holder.end();
      });
      store_lock lock;
      const lock_status status = store_lock::acquire(
          kLockFile, lock_mode::exclusive, kHangBound, &lock);
      changer.join();
      if (std::string_view(change.name) == "replaced by a folder") {
        EXPECT_EQ(status, lock_status::unavailable);
      } else {
        EXPECT_EQ(status, lock_status::held);
        EXPECT_TRUE(lock.is_on(kLockFile));
        // The new file is the one locked now.
        holding_process other(lock_mode::shared);
        EXPECT_FALSE(other.held());
      }
      lock.release();
      old_holder.end();
      undo_name_changes();
    }
  }
}

// The data file's own lock, held by another process until it is killed.
class data_file_holder {
 public:
  explicit data_file_holder(const char* path) {
    int ends[2];
    if (pipe(ends) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ends[0]);
      file data;
      const char taken =
          file::open_for_reading(path, &data) == open_status::opened &&
                  lock_data_file(data, path, lock_mode::exclusive,
                                 std::chrono::steady_clock::now()) ==
                      lock_status::held
              ? 'y'
              : 'n';
      if (write(ends[1], &taken, 1) != 1) _exit(1);
      for (;;) pause();
    }
    close(ends[1]);
    char taken = 0;
    held_ = pid_ > 0 && read(ends[0], &taken, 1) == 1 && taken == 'y';
    close(ends[0]);
  }
  ~data_file_holder() { end(); }
  data_file_holder(const data_file_holder&) = delete;
  data_file_holder& operator=(const data_file_holder&) = delete;

  bool held() const { return held_; }
  void end() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

// Opens data.txt into `*data` and locks it in `mode`, waiting up to `wait`.
lock_status take_data_file_lock(lock_mode mode, std::chrono::milliseconds wait,
                                file* data) {
  if (file::open_for_reading("data.txt", data) != open_status::opened) {
    ADD_FAILURE() << "cannot open data.txt";
    return lock_status::unavailable;
  }
  return lock_data_file(*data, "data.txt", mode,
                        std::chrono::steady_clock::now() + wait);
}

TEST_F(lock_test, the_data_file_lock_excludes_by_mode_and_waits) {
  write_file("data.txt", "records");
  const struct {
    lock_mode first;
    lock_mode second;
    lock_status second_gets;
  } cases[] = {
      {lock_mode::exclusive, lock_mode::exclusive, lock_status::busy},
      {lock_mode::exclusive, lock_mode::shared, lock_status::busy},
      {lock_mode::shared, lock_mode::exclusive, lock_status::busy},
      {lock_mode::shared, lock_mode::shared, lock_status::held},
  };
  for (const auto& c : cases) {
    file first;
    ASSERT_EQ(take_data_file_lock(c.first, 0ms, &first), lock_status::held);
    file second;
    EXPECT_EQ(take_data_file_lock(c.second, 0ms, &second), c.second_gets);
  }
  // Unlocked, the file stays open and may be locked by another.
  {
    file first;
    ASSERT_EQ(take_data_file_lock(lock_mode::exclusive, 0ms, &first),
              lock_status::held);
    first.unlock();
    EXPECT_TRUE(first.is_open());
    file second;
    EXPECT_EQ(take_data_file_lock(lock_mode::exclusive, 0ms, &second),
              lock_status::held);
  }
  data_file_holder other("data.txt");
  ASSERT_TRUE(other.held());
  file data;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(take_data_file_lock(lock_mode::shared, 300ms, &data),
            lock_status::busy);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  // Its holder's end lets go of it during the wait.
  std::thread killer([&other] {
    std::this_thread::sleep_for(200ms);
    other.end();
  });
  EXPECT_EQ(take_data_file_lock(lock_mode::exclusive, kHangBound, &data),
            lock_status::held);
  killer.join();
  EXPECT_EQ(read_file("data.txt"), "records");
}

TEST_F(lock_test, the_data_file_lock_tells_a_file_that_lost_its_name) {
  // A holder replaces the file, as a pass moves temp.txt over it, and then
  // lets go: the file waited for is no longer data.txt, and is not held.
  write_file("data.txt", "old");
  data_file_holder holder("data.txt");
  ASSERT_TRUE(holder.held());
  std::thread replacer([&holder] {
    std::this_thread::sleep_for(200ms);
    write_file("temp.txt", "new");
    ASSERT_EQ(rename("temp.txt", "data.txt"), 0);
    holder.end();
  });
  file old;
  EXPECT_EQ(take_data_file_lock(lock_mode::exclusive, kHangBound, &old),
            lock_status::replaced);
  replacer.join();
  // Nothing stays locked: the new file is free to lock, and so is the old.
  file now;
  EXPECT_EQ(take_data_file_lock(lock_mode::exclusive, 0ms, &now),
            lock_status::held);
  EXPECT_EQ(old.try_lock(lock_mode::exclusive), lock_attempt::locked);
  // Removed, or opened through a link that data.txt is: not the name's file.
  for (const bool by_link : {false, true}) {
    SCOPED_TRACE(by_link ? "data.txt a link" : "data.txt removed");
    write_file("stock.txt", "records");
    file stock;
    ASSERT_EQ(file::open_for_reading("stock.txt", &stock), open_status::opened);
    std::filesystem::remove("data.txt");
    if (by_link) {
      ASSERT_EQ(symlink("stock.txt", "data.txt"), 0);
    }
    EXPECT_EQ(lock_data_file(stock, "data.txt", lock_mode::shared,
                             std::chrono::steady_clock::now()),
              lock_status::replaced);
  }
}

}  // namespace
}  // namespace pol::platform
