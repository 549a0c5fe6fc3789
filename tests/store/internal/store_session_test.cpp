// The store session: what a change finds when it begins (the refusals of a
// data.txt it may not change, and the end of the data it notes), the one
// question before a commit against every way data.txt can change meanwhile
// (an edit in place, a move over it, a second name, the lock file lost),
// the add's making of a missing data.txt, and an add refused over a
// data.txt edited in place.
#include "store/internal/store_session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "store/internal/append.h"
#include "store/internal/file_names.h"
#include "store/material.h"
#include "support/failure_printer.h"
#include "support/held_lock.h"
#include "support/record_names.h"
#include "support/record_text.h"
#include "support/test_folder.h"

namespace pol {
namespace {

using ::pol::testing::file_exists;
using ::pol::testing::in_test_folder;
using ::pol::testing::read_file;
using ::pol::testing::record_text;
using ::pol::testing::write_file;
using ::pol::testing::written_words;

// The starting store of most tests. Its text begins with the number 1, a single digit, which lets
// a later case change one byte and keep the size.
const std::string kRecord =
    record_text(written_words(1, true, 45, 1000, "Diesel fuel "));
// A second whole record, numbered 7 so that it can be told from record 1 of the store and record 2
// of the add.
const std::string kHandEdit =
    record_text(written_words(7, false, 3, 0, "Hand edit"));

// Appends `bytes` to data.txt in place, as `>>` or an editor that writes
// into the file does.
void append_in_place(const std::string& bytes) {
  // Without O_CREAT a missing data.txt fails the assertion instead of being made. O_APPEND puts
  // the bytes behind whatever the file holds, and the file keeps its identity and its name. A
  // failed assertion leaves only this helper; the calling test runs on.
  const int fd = open(kDataFileName, O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()),
            static_cast<ssize_t>(bytes.size()));
  close(fd);
}

// Past the step of the file system's clock, so that a change made now gets
// another time than the one noted.
void let_the_clock_step() {
  // An overwrite that keeps the size shows in the file's times alone, so a change within the same
  // clock step could go unnoticed and make the test fail by chance.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

class store_session_test : public in_test_folder {};

TEST_F(store_session_test, a_change_notes_the_file_it_opened_and_its_data) {
  // `length` counts the data before the mark, not the file. A store of kRecord and 0x1A has
  // kRecord.size() + 1 bytes but a length of kRecord.size(); a mark alone has one byte and length
  // 0.
  const struct {
    const char* what;
    std::string bytes;
    std::uint64_t length;
    bool marked;
  } cases[] = {
      {"records", kRecord, kRecord.size(), false},
      {"an end-of-file mark", kRecord + "\x1A", kRecord.size(), true},
      {"a mark alone", "\x1A", 0, true},
      {"an empty file", "", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(kDataFileName, c.bytes);
    for (const change_kind kind : {change_kind::add, change_kind::pass}) {
      // A new session for each kind, which ends with the turn, so that the next change does not
      // begin beside one still open.
      store_session session;
      ASSERT_EQ(session.begin_change(kind), std::nullopt);
      ASSERT_TRUE(session.has_data());
      EXPECT_FALSE(session.created_data());
      // The noted size is the whole file's, the mark included, unlike data_length().
      EXPECT_EQ(session.as_read().size, c.bytes.size());
      EXPECT_EQ(session.as_read().links, 1u);
      EXPECT_EQ(session.data_length(), c.length);
      EXPECT_EQ(session.ends_in_mark(), c.marked);
      EXPECT_EQ(session.commit_refusal(), std::nullopt);
    }
  }
  // A missing data.txt is no refusal: the pass begins, has no data, and must not make the file.
  std::filesystem::remove(kDataFileName);
  store_session session;
  ASSERT_EQ(session.begin_change(change_kind::pass), std::nullopt);
  EXPECT_FALSE(session.has_data());
  EXPECT_FALSE(file_exists(kDataFileName));
}

TEST_F(store_session_test, a_data_file_that_may_not_be_changed_is_refused) {
  const store_failure linked{failure_kind::data_linked};
  const store_failure read_only{failure_kind::data_read_only};
  const struct {
    const char* what;
    // These are plain function pointers, so the lambdas can capture nothing and work only on fixed
    // names in the current folder. A failed assertion in one leaves the lambda, not the test.
    void (*make)();
    store_failure refusal;
    // Root can open a 0444 file for writing, yet those rows expect data_read_only from root too,
    // so the refusal cannot rest on a failed open alone.
    bool as_root = true;  // root meets the same refusal
    // Where an add, which opens data.txt for writing too, is refused
    // otherwise than the pass.
    std::optional<store_failure> add_refusal = std::nullopt;
  } cases[] = {
      {"a symbolic link",
       [] {
         write_file("stock.txt", kRecord);
         ASSERT_EQ(symlink("stock.txt", kDataFileName), 0);
       },
       linked},
      {"a symbolic link to nothing",
       [] { ASSERT_EQ(symlink("stock.txt", kDataFileName), 0); }, linked},
      {"a symbolic link to a read-only file",
       [] {
         // Two grounds for refusal meet here, the link and the read-only target, and the target's
         // mode decides: data_read_only, not data_linked.
         write_file("stock.txt", kRecord);
         ASSERT_EQ(chmod("stock.txt", 0444), 0);
         ASSERT_EQ(symlink("stock.txt", kDataFileName), 0);
       },
       read_only},
      {"a file with a second name",
       [] {
         // A hard link gives the same file a link count of 2, with no symbolic link to be seen at
         // the name data.txt.
         write_file(kDataFileName, kRecord);
         ASSERT_EQ(link(kDataFileName, "other.txt"), 0);
       },
       linked},
      {"a read-only file",
       [] {
         write_file(kDataFileName, kRecord);
         ASSERT_EQ(chmod(kDataFileName, 0444), 0);
       },
       read_only},
      {"a file this user may neither read nor write",
       [] {
         // Mode 0200 keeps the owner's write bit, so this is not the read-only case. The pass
         // fails on reading, while the add, which asks for both at once, reports data_unwritable.
         write_file(kDataFileName, kRecord);
         ASSERT_EQ(chmod(kDataFileName, 0200), 0);
       },
       store_failure{failure_kind::data_unreadable}, false,
       store_failure{failure_kind::data_unwritable}},
      {"a folder",
       [] { ASSERT_TRUE(std::filesystem::create_directory(kDataFileName)); },
       store_failure{failure_kind::data_unreadable}},
      {"the lock file under another name",
       [] {
         // data.txt has two names here as well, but the expected answer is lock_unusable: the
         // trouble with the lock file outranks data_linked.
         write_file(kDataFileName, kRecord);
         ASSERT_EQ(link(kDataFileName, kLockFileName), 0);
       },
       store_failure{failure_kind::lock_unusable}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Root reads the file in spite of its mode, so that row's refusals would not come.
    if (geteuid() == 0 && !c.as_root) continue;
    testing::test_folder folder;
    c.make();
    const std::optional<std::string> before = read_file(kDataFileName);
    for (const change_kind kind : {change_kind::add, change_kind::pass}) {
      store_session session;
      // An add takes add_refusal where the row gives one, and otherwise the refusal it shares with
      // the pass; only the 0200 row tells them apart.
      EXPECT_EQ(session.begin_change(kind),
                kind == change_kind::add && c.add_refusal ? *c.add_refusal
                                                          : c.refusal);
      EXPECT_FALSE(session.has_data());
    }
    EXPECT_EQ(read_file(kDataFileName), before);
    EXPECT_FALSE(file_exists(kTempFileName));
    // The results are ignored because most rows have no stock.txt, and a link to nothing has no
    // file whose mode could be set.
    chmod("stock.txt", 0644);
    chmod(kDataFileName, 0644);
  }
}

TEST_F(store_session_test,
       a_read_only_data_file_is_refused_while_the_lock_is_held) {
  write_file(kDataFileName, kRecord);
  ASSERT_EQ(chmod(kDataFileName, 0444), 0);
  // The test holds the lock through the whole attempt, so a session that asked for it first would
  // have to wait.
  testing::lock_held_by_test other(kLockFileName);
  const auto start = std::chrono::steady_clock::now();
  store_session session;
  EXPECT_EQ(session.begin_change(change_kind::pass),
            store_failure{failure_kind::data_read_only});
  // Half of kLockWait leaves room for a slow machine and still shows a session that sat out the
  // wait before looking at the file's mode.
  EXPECT_LT(std::chrono::steady_clock::now() - start, kLockWait / 2);
}

TEST_F(store_session_test, the_commit_is_refused_when_data_txt_changed) {
  const store_failure edited{failure_kind::data_edited};
  const store_failure replaced{failure_kind::data_replaced};
  const struct {
    const char* what;
    void (*meanwhile)();
    std::optional<store_failure> refusal;
  } cases[] = {
      {"nothing", [] {}, std::nullopt},
      {"a record appended in place", [] { append_in_place(kHandEdit); },
       edited},
      {"bytes written over in place, the size kept",
       [] {
         // Opened without O_TRUNC, the file keeps its length while record number 1 becomes 2.
         // Size, links and identity all stay the same, so only the times betray the edit.
         const int fd = open(kDataFileName, O_WRONLY);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(pwrite(fd, "2", 1, 0), 1);
         close(fd);
       },
       edited},
      {"cut short in place", [] { ASSERT_EQ(truncate(kDataFileName, 5), 0); },
       edited},
      {"its times set back as they were (the status-change time moves on)",
       [] {
         // Size and times are taken before the append, then the size is restored, and the times
         // last, because truncate would move the modification time again. No call sets the
         // status-change time to a chosen value, so it alone still differs.
         struct stat info {};
         ASSERT_EQ(stat(kDataFileName, &info), 0);
         append_in_place("x");
         const struct timespec times[2] = {info.st_atim, info.st_mtim};
         ASSERT_EQ(truncate(kDataFileName, info.st_size), 0);
         ASSERT_EQ(utimensat(AT_FDCWD, kDataFileName, times, 0), 0);
       },
       edited},
      {"a second name made",
       [] { ASSERT_EQ(link(kDataFileName, "snapshot.txt"), 0); },
       store_failure{failure_kind::data_linked}},
      {"renamed away", [] { ASSERT_EQ(rename(kDataFileName, "data.bak"), 0); },
       replaced},
      {"removed", [] { ASSERT_EQ(unlink(kDataFileName), 0); }, replaced},
      {"an edited copy moved over it",
       [] {
         // The rename puts another file under the name, while the session's file is left
         // unchanged. That makes it data_replaced rather than data_edited, although the bytes at
         // data.txt differ too.
         write_file("copy.txt", kRecord + kHandEdit);
         ASSERT_EQ(rename("copy.txt", kDataFileName), 0);
       },
       replaced},
      {"the lock file removed", [] { ASSERT_EQ(unlink(kLockFileName), 0); },
       store_failure{failure_kind::data_in_use}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::test_folder folder;
    write_file(kDataFileName, kRecord);
    // Declared after the folder, the session is destroyed before it.
    store_session session;
    ASSERT_EQ(session.begin_change(change_kind::pass), std::nullopt);
    let_the_clock_step();
    c.meanwhile();
    // For the row "nothing" this also shows that the passing of time alone brings no refusal.
    EXPECT_EQ(session.commit_refusal(), c.refusal);
  }
}

TEST_F(store_session_test,
       an_add_over_a_data_file_edited_in_place_adds_nothing) {
  const material record(2, testing::name_of("Motor oil"), false, 120, 0);
  for (const bool marked : {false, true}) {
    SCOPED_TRACE(marked ? "a store ending in 0x1A" : "a store");
    testing::test_folder folder;
    const std::string before = kRecord + (marked ? "\x1A" : "");
    write_file(kDataFileName, before);
    store_session session;
    ASSERT_EQ(session.begin_change(change_kind::add), std::nullopt);
    let_the_clock_step();
    // The edit comes after the session has noted the end of the data, so an add that wrote at that
    // noted place would overwrite the hand edit.
    append_in_place(kHandEdit);
    EXPECT_EQ(append_to_store(record, session),
              store_failure{failure_kind::data_edited});
    // The hand edit stays, and nothing of the record is there.
    EXPECT_EQ(read_file(kDataFileName), before + kHandEdit);
  }
}

TEST_F(store_session_test,
       an_add_to_no_data_file_makes_it_only_while_the_name_is_free) {
  // Another copy, one that lost the lock file, made data.txt meanwhile.
  {
    store_session session;
    ASSERT_EQ(session.begin_change(change_kind::add), std::nullopt);
    // Beginning an add does not make data.txt; that waits for create_data(), which leaves a gap in
    // which another program can take the name.
    ASSERT_FALSE(session.has_data());
    write_file(kDataFileName, kRecord);
    // The name is taken by now, so create_data() must refuse and leave the other file's bytes as
    // they are, neither emptying nor adopting it.
    EXPECT_EQ(session.create_data(), store_failure{failure_kind::data_in_use});
    EXPECT_EQ(read_file(kDataFileName), kRecord);
  }

  std::filesystem::remove(kDataFileName);
  store_session again;
  ASSERT_EQ(again.begin_change(change_kind::add), std::nullopt);
  ASSERT_EQ(again.create_data(), std::nullopt);
  EXPECT_TRUE(again.has_data());
  EXPECT_TRUE(again.created_data());
  // Making the file also renews what the session noted, so the commit question below compares
  // against the new, empty file.
  EXPECT_EQ(again.as_read().size, 0u);
  EXPECT_EQ(again.commit_refusal(), std::nullopt);
  EXPECT_EQ(read_file(kDataFileName), "");
}

TEST_F(store_session_test,
       a_list_opens_through_a_link_and_lets_go_of_the_locks) {
  write_file("stock.txt", kRecord + "\x1A");
  ASSERT_EQ(symlink("stock.txt", kDataFileName), 0);
  {
    store_session list;
    // A list accepts the symbolic link that a change refuses, and leaves out the mark at the end
    // of its target.
    ASSERT_EQ(list.begin_list(), std::nullopt);
    ASSERT_TRUE(list.has_data());
    EXPECT_EQ(list.data_length(), kRecord.size());
    // Neither lock is held while the list reads: a change goes on beside it.
    store_session change;
    EXPECT_EQ(change.begin_change(change_kind::add),
              store_failure{failure_kind::data_linked});
  }
  // This removes the link, not stock.txt; otherwise the write below would go through the link.
  // With a plain file in its place the change can begin in full.
  std::filesystem::remove(kDataFileName);
  write_file(kDataFileName, kRecord);
  store_session list;
  ASSERT_EQ(list.begin_list(), std::nullopt);
  {
    store_session change;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(change.begin_change(change_kind::pass), std::nullopt);
    // The first list is still open here, so a lock it kept would show as a refusal or a long wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, kLockWait / 2);
  }
  std::filesystem::remove(kDataFileName);
  store_session none;
  // For a list too, a missing data.txt is an empty result and not a failure.
  ASSERT_EQ(none.begin_list(), std::nullopt);
  EXPECT_FALSE(none.has_data());
}

}  // namespace
}  // namespace pol
