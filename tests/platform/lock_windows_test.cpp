// The store lock on Windows: which holders exclude which, the bounded wait,
// release by the holder, and the lock file's making and opening, a folder
// and a symbolic link under its name included. Two opens of the lock file in
// one process exclude each other as two processes do.
#include <gtest/gtest.h>

#include "platform/lock.h"
#include "support/time_bounds.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace pol::platform {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Drives store_lock against real files through its status results, is_held, is_on and what the
// Windows file calls still allow while a lock is held. The fixture makes a fresh folder current
// before a test body runs, so the relative names used here resolve inside it. Within a test one
// store_lock plays the holder and a second the contender, or is_free probes from outside, so no
// child process is needed. Locks are locals of the test body and are gone before the fixture's
// destructor deletes the folder, an order that matters because a held lock file cannot be removed.
constexpr char kLockFile[] = "data.txt.lock";

// Runs each test in a new folder of its own under the temporary folder.
class lock_test : public ::testing::Test {
 protected:
  lock_test() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The test name keeps tests apart and the process id keeps parallel runs apart. A process id
    // can come round again, hence the removal of leftovers before the folder is made.
    folder_ = fs::temp_directory_path() /
              (std::string("pol-stock-") + info->name() + "-" +
               std::to_string(GetCurrentProcessId()));
    fs::remove_all(folder_);
    fs::create_directory(folder_);
    // Saved before the change, since the destructor needs the old folder to go back to.
    previous_ = fs::current_path();
    fs::current_path(folder_);
  }
  ~lock_test() override {
    // Windows will not remove a folder that is some process's current one, so leaving it comes
    // first. The error_code overload then keeps a failed cleanup from throwing out of a
    // destructor.
    fs::current_path(previous_);
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  static void make_empty_file(const char* name) { std::ofstream(name).close(); }

 private:
  fs::path folder_;
  fs::path previous_;
};

// Whether another open of the lock file can take it exclusively now.
bool is_free() {
  // The probe asks for exclusive, so even a shared holder makes the answer false. Its own lock
  // ends on return, leaving the file free again, though the probe makes the file if it was absent.
  store_lock probe;
  return store_lock::acquire(kLockFile, lock_mode::exclusive, 0ms, &probe) ==
         lock_status::held;
}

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
  // A shared acquire does not make the file, so it is made up front and the rows do not depend on
  // their order.
  make_empty_file(kLockFile);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.first)) + " then " +
                 std::to_string(static_cast<int>(c.second)));
    // Both locks live inside the loop body, so one row's locks are gone before the next row
    // starts.
    store_lock first;
    ASSERT_EQ(store_lock::acquire(kLockFile, c.first, 0ms, &first),
              lock_status::held);
    store_lock second;
    EXPECT_EQ(store_lock::acquire(kLockFile, c.second, 0ms, &second),
              c.second_gets);
    EXPECT_EQ(second.is_held(), c.second_gets == lock_status::held);
  }
}

TEST_F(lock_test, a_busy_lock_is_waited_for_as_long_as_asked) {
  // The exclusive holder also makes the file; without it the shared try below would report
  // missing, not busy.
  store_lock holder;
  ASSERT_EQ(store_lock::acquire(kLockFile, lock_mode::exclusive, 0ms, &holder),
            lock_status::held);
  store_lock lock;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(store_lock::acquire(kLockFile, lock_mode::shared, 300ms, &lock),
            lock_status::busy);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, 300ms);
  // The lower bound is exact, while the upper one leaves a slow machine kHangBound of slack.
  EXPECT_LT(waited, 300ms + testing::kHangBound);
  EXPECT_FALSE(lock.is_held());
}

TEST_F(lock_test, a_lock_is_let_go_when_released_destroyed_or_replaced) {
  store_lock lock;
  ASSERT_EQ(store_lock::acquire(kLockFile, lock_mode::exclusive, 0ms, &lock),
            lock_status::held);
  store_lock moved(std::move(lock));
  EXPECT_FALSE(lock.is_held());
  EXPECT_TRUE(moved.is_held());
  // The file is still locked after the move, so the lock changed owner without being dropped in
  // between.
  EXPECT_FALSE(is_free());
  moved.release();
  EXPECT_FALSE(moved.is_held());
  EXPECT_TRUE(is_free());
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
  make_empty_file("other.lock");
  // Here lock still holds kLockFile when it is passed in again, and afterwards it holds other.lock
  // instead.
  ASSERT_EQ(store_lock::acquire("other.lock", lock_mode::exclusive, 0ms, &lock),
            lock_status::held);
  EXPECT_TRUE(is_free());
}

TEST_F(lock_test, only_an_exclusive_lock_makes_the_lock_file) {
  store_lock lock;
  // The shared try has to come first, because the exclusive one below leaves a file behind.
  EXPECT_EQ(store_lock::acquire(kLockFile, lock_mode::shared, 0ms, &lock),
            lock_status::missing);
  EXPECT_FALSE(fs::exists(kLockFile));
  EXPECT_EQ(store_lock::acquire(kLockFile, lock_mode::exclusive, 0ms, &lock),
            lock_status::held);
  lock.release();
  EXPECT_TRUE(fs::is_regular_file(kLockFile));
  EXPECT_EQ(fs::file_size(kLockFile), 0u);
  // The same shared call that reported missing now succeeds, since release left the file in place.
  EXPECT_EQ(store_lock::acquire(kLockFile, lock_mode::shared, 0ms, &lock),
            lock_status::held);
}

TEST_F(lock_test, a_held_lock_file_can_be_neither_removed_nor_renamed) {
  for (const lock_mode mode : {lock_mode::shared, lock_mode::exclusive}) {
    // Made anew for each mode, as the pass before ends by deleting it.
    make_empty_file(kLockFile);
    make_empty_file("other.lock");
    store_lock lock;
    ASSERT_EQ(store_lock::acquire(kLockFile, mode, 0ms, &lock),
              lock_status::held);
    EXPECT_TRUE(lock.is_on(kLockFile));
    // These calls return 0 on failure, so 0 is the refusal expected while the lock is held. The
    // three cover deleting the name, moving it away and putting another file over it.
    EXPECT_EQ(DeleteFileA(kLockFile), 0);
    EXPECT_EQ(MoveFileExA(kLockFile, "moved.lock", 0), 0);
    EXPECT_EQ(MoveFileExA("other.lock", kLockFile, MOVEFILE_REPLACE_EXISTING),
              0);
    EXPECT_TRUE(lock.is_on(kLockFile));
    EXPECT_FALSE(lock.is_on("moved.lock"));
    // Others still open it, and lock it as the mode allows.
    store_lock second;
    EXPECT_EQ(
        store_lock::acquire(kLockFile, lock_mode::shared, 0ms, &second),
        mode == lock_mode::shared ? lock_status::held : lock_status::busy);
    // In shared mode second holds the file too, and the delete below succeeds only once both have
    // let go.
    second.release();
    lock.release();
    // The file still has its name here; is_on is false because nothing is held any more.
    EXPECT_FALSE(lock.is_on(kLockFile));
    EXPECT_NE(DeleteFileA(kLockFile), 0);
  }
}

TEST_F(lock_test, a_read_only_lock_file_locks_as_well) {
  make_empty_file(kLockFile);
  ASSERT_NE(SetFileAttributesA(kLockFile, FILE_ATTRIBUTE_READONLY), 0);
  store_lock lock;
  EXPECT_EQ(store_lock::acquire(kLockFile, lock_mode::exclusive, 0ms, &lock),
            lock_status::held);
  EXPECT_FALSE(is_free());
  lock.release();
  // DeleteFileA refuses a read-only file, so the attribute is reset before the fixture clears the
  // folder.
  ASSERT_NE(SetFileAttributesA(kLockFile, FILE_ATTRIBUTE_NORMAL), 0);
}

TEST_F(lock_test, a_folder_is_never_locked) {
  ASSERT_NE(CreateDirectoryA(kLockFile, nullptr), 0);
  for (const lock_mode mode : {lock_mode::shared, lock_mode::exclusive}) {
    store_lock lock;
    EXPECT_EQ(store_lock::acquire(kLockFile, mode, 0ms, &lock),
              lock_status::unavailable);
  }
}

TEST_F(lock_test, a_symbolic_link_is_never_locked_through) {
  // The link's target exists, so an acquire that followed the link would get held and fail the
  // test, not stop at a missing file.
  make_empty_file("elsewhere");
  constexpr DWORD kWithoutPrivilege = 0x2;  // allow unprivileged create
  // Wine's CreateSymbolicLinkA reports success and makes nothing.
  const BOOLEAN made =
      CreateSymbolicLinkA(kLockFile, "elsewhere", kWithoutPrivilege);
  const DWORD attributes = GetFileAttributesA(kLockFile);
  // INVALID_FILE_ATTRIBUTES has every bit set and would pass the reparse point test, so it is
  // ruled out first. The attributes read are those of the link itself, not of its target.
  if (made == 0 || attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    GTEST_SKIP() << "this system makes no symbolic link here";
  }
  for (const lock_mode mode : {lock_mode::shared, lock_mode::exclusive}) {
    store_lock lock;
    EXPECT_EQ(store_lock::acquire(kLockFile, mode, 0ms, &lock),
              lock_status::unavailable);
  }
  // The file it names was not locked either.
  store_lock target;
  EXPECT_EQ(
      store_lock::acquire("elsewhere", lock_mode::exclusive, 0ms, &target),
      lock_status::held);
}

}  // namespace
}  // namespace pol::platform
