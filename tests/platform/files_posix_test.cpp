// The files of POSIX systems: why each open fails, what a file's state
// tells of a write, a second name and a move, and the single try of a lock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/files.h"
#include "support/test_folder.h"

namespace pol::platform {
namespace {

using testing::in_test_folder;
using testing::read_file;
using testing::write_file;

// Constants at namespace scope can be used in the lambdas below without a capture, which keeps
// those lambdas convertible to plain function pointers.
constexpr auto kAppending = file::change_access::appending;
constexpr auto kReading = file::change_access::reading;

class files_test : public in_test_folder {};

TEST_F(files_test, opens_tell_why_they_fail) {
  write_file("file.txt", "bytes");
  ASSERT_EQ(symlink("file.txt", "link.txt"), 0);
  ASSERT_EQ(symlink("nothing.txt", "dangling.txt"), 0);
  ASSERT_EQ(mkdir("folder", 0777), 0);
  // A plain blocking open of a FIFO for reading waits until a writer comes, so an open that lacked
  // the precaution would hang this test rather than fail it.
  ASSERT_EQ(mkfifo("fifo", 0666), 0);
  const struct {
    const char* what;
    // Each case is a lambda without captures, stored as a function pointer, so one loop can run
    // different kinds of open.
    open_status (*open)(file*);
    open_status gives;
  } cases[] = {
      {"reading a missing file",
       [](file* f) { return file::open_for_reading("missing.txt", f); },
       open_status::missing},
      {"reading a folder",
       [](file* f) { return file::open_for_reading("folder", f); },
       open_status::not_regular},
      {"reading a FIFO, without waiting for a writer",
       [](file* f) { return file::open_for_reading("fifo", f); },
       open_status::not_regular},
      {"reading a link, never through one",
       [](file* f) { return file::open_for_reading("link.txt", f, false); },
       open_status::link},
      {"changing a missing file",
       [](file* f) {
         return file::open_for_change("missing.txt", kAppending, f);
       },
       open_status::missing},
      {"changing through a link",
       [](file* f) { return file::open_for_change("link.txt", kReading, f); },
       open_status::link},
      {"changing through a link to nothing",
       [](file* f) {
         return file::open_for_change("dangling.txt", kAppending, f);
       },
       open_status::link},
      {"changing a folder",
       [](file* f) { return file::open_for_change("folder", kReading, f); },
       open_status::not_regular},
      {"changing a FIFO",
       [](file* f) { return file::open_for_change("fifo", kAppending, f); },
       open_status::not_regular},
      {"creating where a file is",
       [](file* f) { return file::create_for_appending("file.txt", f); },
       open_status::exists},
      {"creating where a link to nothing is",
       [](file* f) { return file::create_for_appending("dangling.txt", f); },
       open_status::exists},
      {"creating in a missing folder",
       [](file* f) { return file::create_for_appending("no/data.txt", f); },
       open_status::missing},
      {"a shared lock's missing file",
       [](file* f) { return file::open_for_locking("missing.lock", false, f); },
       open_status::missing},
      {"a lock file that is a link",
       [](file* f) { return file::open_for_locking("link.txt", true, f); },
       open_status::link},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new object for each case, so that is_open() tells of this open alone and not of an earlier
    // one.
    file f;
    EXPECT_EQ(c.open(&f), c.gives);
    EXPECT_FALSE(f.is_open());
  }
  // An open that creates files and follows links would have made nothing.txt through dangling.txt.
  EXPECT_FALSE(testing::file_exists("nothing.txt"));
  EXPECT_EQ(read_file("file.txt"), "bytes");
}

TEST_F(files_test, a_change_of_a_file_this_user_may_not_write_is_told) {
  // Permission bits do not hold root back, so neither the read-only nor the denied result would
  // come about.
  if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
  write_file("data.txt", "bytes");
  ASSERT_EQ(chmod("data.txt", 0444), 0);
  // Opened for reading alone, and told read-only by its permissions.
  for (const auto access : {kReading, kAppending}) {
    file f;
    ASSERT_EQ(file::open_for_change("data.txt", access, &f),
              open_status::opened);
    EXPECT_TRUE(f.is_read_only());
  }
  // With 0200 the owner may write but not read, and even the reading access is then denied.
  ASSERT_EQ(chmod("data.txt", 0200), 0);
  file f;
  EXPECT_EQ(file::open_for_change("data.txt", kReading, &f),
            open_status::denied);
  EXPECT_FALSE(f.is_open());
}

// One file object stays open through the whole test. It keeps to the file it opened, whatever
// happens to the names, and each step compares a new state with an earlier one.
TEST_F(files_test, the_state_tells_a_write_a_second_name_and_a_move) {
  write_file("data.txt", "records");
  file f;
  ASSERT_EQ(file::open_for_change("data.txt", kAppending, &f),
            open_status::opened);
  file_state before;
  ASSERT_TRUE(f.state(&before));
  EXPECT_EQ(before.size, 7u);
  EXPECT_EQ(before.links, 1u);
  file_state named;
  ASSERT_EQ(state_of("data.txt", &named), look_status::found);
  EXPECT_EQ(named, before);
  file_state none;
  EXPECT_EQ(state_of("missing.txt", &none), look_status::missing);

  // File times may advance only in steps of some milliseconds; without the pause the write could
  // leave the same time as before.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The file was opened for appending, so the byte goes behind the 7 of "records" and makes 8.
  ASSERT_TRUE(f.write_all("!", 1));
  file_state written;
  ASSERT_TRUE(f.state(&written));
  EXPECT_EQ(written.identity, before.identity);
  EXPECT_EQ(written.size, 8u);
  EXPECT_NE(written.modified_ns, before.modified_ns);
  EXPECT_NE(written.changed_ns, before.changed_ns);

  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // A second hard link changes the file's link count and its change time but not its content, so
  // modified_ns stays while changed_ns moves on.
  ASSERT_EQ(link("data.txt", "snapshot.txt"), 0);
  file_state linked;
  ASSERT_TRUE(f.state(&linked));
  EXPECT_EQ(linked.links, 2u);
  EXPECT_EQ(linked.modified_ns, written.modified_ns);
  EXPECT_NE(linked.changed_ns, written.changed_ns);
  EXPECT_TRUE(f.is_named("data.txt"));
  EXPECT_TRUE(f.is_named("snapshot.txt"));

  // Another file moved over the name: the name's state is that file's, and
  // a link's own state is the link's.
  write_file("copy.txt", "records");
  // The first file loses the name data.txt but lives on as snapshot.txt, and f still refers to it.
  ASSERT_EQ(rename("copy.txt", "data.txt"), 0);
  ASSERT_EQ(state_of("data.txt", &named), look_status::found);
  EXPECT_NE(named.identity, before.identity);
  EXPECT_FALSE(f.is_named("data.txt"));
  ASSERT_EQ(symlink("snapshot.txt", "link.txt"), 0);
  ASSERT_EQ(state_of("link.txt", &named), look_status::found);
  // Had the link been followed, this would be the state of snapshot.txt, whose identity is the one
  // in before.
  EXPECT_NE(named.identity, before.identity);
}

TEST_F(files_test, a_lock_is_tried_once_and_let_go_of) {
  write_file("data.txt.lock", "");
  // Two shared locks go together; a pair with an exclusive one in it does not, whichever comes
  // first.
  const struct {
    lock_mode first;
    lock_mode second;
    lock_attempt second_gets;
  } cases[] = {
      {lock_mode::exclusive, lock_mode::exclusive, lock_attempt::taken},
      {lock_mode::exclusive, lock_mode::shared, lock_attempt::taken},
      {lock_mode::shared, lock_mode::exclusive, lock_attempt::taken},
      {lock_mode::shared, lock_mode::shared, lock_attempt::locked},
  };
  for (const auto& c : cases) {
    file first;
    file second;
    // Both files are open in this one process, so the lock has to belong to the open file, as with
    // flock. Classic fcntl record locks belong to the process, and the second try would never find
    // the first in its way.
    ASSERT_EQ(file::open_for_locking("data.txt.lock", true, &first),
              open_status::opened);
    ASSERT_EQ(file::open_for_locking("data.txt.lock", false, &second),
              open_status::opened);
    ASSERT_EQ(first.try_lock(c.first), lock_attempt::locked);
    EXPECT_EQ(second.try_lock(c.second), c.second_gets);
    first.unlock();
    // In the row of two shared locks the second file holds its lock already, and asking again
    // still gives locked.
    EXPECT_EQ(second.try_lock(c.second), lock_attempt::locked);
    // Closing lets go as well.
    ASSERT_TRUE(second.close());
    // Only an exclusive lock proves that the second file's lock is gone, since a shared one could
    // be had beside it. It must end with this round's file objects, or the next round's first try
    // would find the lock taken.
    EXPECT_EQ(first.try_lock(lock_mode::exclusive), lock_attempt::locked);
  }
  // A file that was never opened reports a failure, which is kept apart from a lock that another
  // holds.
  file closed;
  EXPECT_EQ(closed.try_lock(lock_mode::shared), lock_attempt::failed);
}

TEST_F(files_test, a_new_file_takes_the_permissions_of_its_model) {
  write_file("data.txt", "records");
  // 0640 differs from the 0644 that a new file commonly gets under a umask of 022, so a match
  // there comes from the model.
  ASSERT_EQ(chmod("data.txt", 0640), 0);
  file model;
  ASSERT_EQ(file::open_for_reading("data.txt", &model), open_status::opened);
  file made;
  ASSERT_EQ(file::open_new("temp.txt", &made), open_status::opened);
  ASSERT_TRUE(made.take_owner_and_permissions_of(model));
  struct stat info {};
  ASSERT_EQ(stat("temp.txt", &info), 0);
  // st_mode also holds the file's type: for a regular file 0100640 & 0777 leaves 0640.
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

}  // namespace
}  // namespace pol::platform
