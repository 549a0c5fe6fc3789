// Replacing a file whole: the target gets all the new bytes in one move, or
// stays byte for byte as it was; whatever stood under the temp name before
// is never written through; a target that another file has replaced is
// left to it; and after each way of stopping short the temp file is gone,
// unless its name has come to stand for another copy's file.
#include "store/internal/replacing_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/files.h"
#include "support/test_folder.h"

namespace pol {
namespace {

using ::pol::testing::file_exists;
using ::pol::testing::in_test_folder;
using ::pol::testing::read_file;
using ::pol::testing::write_file;

constexpr char kTarget[] = "target.txt";
constexpr char kTemp[] = "target.tmp";
const std::string kOld = "the old bytes\n";

// New bytes in pieces of every kind: small ones that are gathered, one far
// larger than what is gathered, and small ones again.
struct pieces {
  std::string small = "a few bytes\n";
  std::string large = std::string(700 * 1024, 'x') + "\n";
  std::string whole() const { return small + large + small + small; }
};

bool write_pieces(file_replacement* replacement, const pieces& p) {
  return replacement->write(p.small) && replacement->write(p.large) &&
         replacement->write(p.small) && replacement->write("") &&
         replacement->write(p.small);
}

std::chrono::steady_clock::time_point soon() {
  return std::chrono::steady_clock::now() + std::chrono::seconds(1);
}

class replacing_file : public in_test_folder {
 protected:
  replacing_file() { write_file(kTarget, kOld); }

  // The guard that the replacements ask; true until a test says otherwise.
  bool allowed_ = true;
  std::function<bool()> guard() {
    return [this] { return allowed_; };
  }
};

TEST_F(replacing_file, MovesAllTheNewBytesOverTheTargetAndKeepsItsMode) {
  ASSERT_EQ(chmod(kTarget, 0640), 0);
  const pieces p;
  {
    file_replacement replacement(kTarget, kTemp, guard());
    ASSERT_FALSE(replacement.create());
    platform::file model;
    ASSERT_EQ(platform::file::open_for_reading(kTarget, &model),
              platform::open_status::opened);
    ASSERT_TRUE(replacement.take_owner_and_permissions_of(model));
    ASSERT_TRUE(write_pieces(&replacement, p));
    // Nothing reaches the target before the commit.
    EXPECT_EQ(read_file(kTarget), kOld);
    EXPECT_EQ(replacement.commit(soon()), std::nullopt);
  }
  EXPECT_EQ(read_file(kTarget), p.whole());
  EXPECT_FALSE(file_exists(kTemp));
  struct stat info {};
  ASSERT_EQ(stat(kTarget, &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

// Whatever the temp name stands for is let go of, never written through,
// and the target gets the new bytes all the same.
TEST_F(replacing_file, StaleTempIsRemovedFirstAndNeverWrittenThrough) {
  struct stale_case {
    const char* what;
    std::function<void()> make;
    std::optional<std::string> other_after;  // other.txt afterwards
  };
  const stale_case cases[] = {
      {"a stale copy", [] { write_file(kTemp, "stale stale stale\n"); },
       std::nullopt},
      {"a symbolic link to the target",
       [] { ASSERT_EQ(symlink(kTarget, kTemp), 0); }, std::nullopt},
      {"a hard link to the target", [] { ASSERT_EQ(link(kTarget, kTemp), 0); },
       std::nullopt},
      {"a symbolic link to another file",
       [] {
         write_file("other.txt", "other\n");
         ASSERT_EQ(symlink("other.txt", kTemp), 0);
       },
       "other\n"},
      {"a dangling symbolic link",
       [] { ASSERT_EQ(symlink("nowhere.txt", kTemp), 0); }, std::nullopt},
  };
  for (const stale_case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(kTarget, kOld);
    c.make();
    {
      file_replacement replacement(kTarget, kTemp, guard());
      ASSERT_FALSE(replacement.create());
      ASSERT_TRUE(replacement.write("new\n"));
      EXPECT_EQ(read_file(kTarget), kOld);
      EXPECT_EQ(replacement.commit(soon()), std::nullopt);
    }
    EXPECT_EQ(read_file(kTarget), "new\n");
    EXPECT_FALSE(file_exists(kTemp));
    EXPECT_EQ(read_file("other.txt"), c.other_after);
    EXPECT_FALSE(file_exists("nowhere.txt"));
    std::filesystem::remove("other.txt");
  }
}

// Each way of stopping short leaves the target as it was, and the temp file
// as the caller is told.
TEST_F(replacing_file, EveryStopLeavesTheTargetAsItWas) {
  enum class temp_after { gone, as_it_stood };
  struct stop_case {
    const char* what;
    // Runs the replacement after create(), up to where it stops; gives what
    // commit gave, or nothing when it was never called.
    std::function<std::optional<replacement_failure>(file_replacement&,
                                                     bool* allowed)>
        stop;
    std::optional<replacement_failure> failure;
    temp_after temp;
  };
  const stop_case cases[] = {
      {"given up after some writes",
       [](file_replacement& r, bool*) {
         EXPECT_TRUE(write_pieces(&r, pieces{}));
         return std::nullopt;
       },
       std::nullopt, temp_after::gone},
      {"discarded after some writes",
       [](file_replacement& r, bool*) {
         EXPECT_TRUE(write_pieces(&r, pieces{}));
         r.discard();
         return std::nullopt;
       },
       std::nullopt, temp_after::gone},
      {"the guard says no right before the move",
       [](file_replacement& r, bool* allowed) {
         EXPECT_TRUE(write_pieces(&r, pieces{}));
         *allowed = false;
         return r.commit(soon());
       },
       replacement_failure::not_allowed, temp_after::gone},
      {"given up after the temp name came to stand for another file",
       [](file_replacement& r, bool*) {
         EXPECT_TRUE(write_pieces(&r, pieces{}));
         EXPECT_EQ(unlink(kTemp), 0);
         write_file(kTemp, "another copy's\n");
         return std::nullopt;
       },
       std::nullopt, temp_after::as_it_stood},
      {"the temp name came to stand for another file",
       [](file_replacement& r, bool*) {
         EXPECT_TRUE(write_pieces(&r, pieces{}));
         EXPECT_EQ(unlink(kTemp), 0);
         write_file(kTemp, "another copy's\n");
         return r.commit(soon());
       },
       replacement_failure::not_allowed, temp_after::as_it_stood},
      {"the move is refused: the target is a folder",
       [](file_replacement& r, bool*) {
         EXPECT_TRUE(write_pieces(&r, pieces{}));
         std::filesystem::remove(kTarget);
         std::filesystem::create_directory(kTarget);
         write_file(std::string(kTarget) + "/inside", kOld);
         return r.commit(soon());
       },
       replacement_failure::not_replaced, temp_after::gone},
  };
  for (const stop_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(kTarget);
    std::filesystem::remove_all(kTemp);
    write_file(kTarget, kOld);
    allowed_ = true;
    std::optional<replacement_failure> failure;
    {
      file_replacement replacement(kTarget, kTemp, guard());
      ASSERT_FALSE(replacement.create());
      failure = c.stop(replacement, &allowed_);
    }
    EXPECT_EQ(failure, c.failure);
    if (std::filesystem::is_directory(kTarget)) {
      EXPECT_EQ(read_file(std::string(kTarget) + "/inside"), kOld);
    } else {
      EXPECT_EQ(read_file(kTarget), kOld);
    }
    switch (c.temp) {
      case temp_after::gone:
        EXPECT_FALSE(file_exists(kTemp));
        break;
      case temp_after::as_it_stood:
        EXPECT_EQ(read_file(kTemp), "another copy's\n");
        break;
    }
  }
}

// replace_only: the move replaces the file given, as it was read, and no
// other that has come to the name meanwhile; a file written to in place
// since, or one given a second name, is not replaced either; a name that
// stands for nothing is not known to be another file's.
TEST_F(replacing_file, ReplacesOnlyTheTargetItWasGivenAsItWasRead) {
  const std::string kMovedIn = "bytes moved over the target\n";
  const std::string kAppended = "a record added by hand\n";
  struct {
    const char* what;
    std::function<void()> meanwhile;
    std::optional<replacement_failure> failure;
    std::optional<std::string> target_after;
  } const cases[] = {
      {"the target as it was", [] {}, std::nullopt, pieces{}.whole()},
      {"another file moved over the target",
       [&] {
         write_file("moved.txt", kMovedIn);
         std::filesystem::rename("moved.txt", kTarget);
       },
       replacement_failure::target_replaced, kMovedIn},
      {"the target removed", [] { std::filesystem::remove(kTarget); },
       replacement_failure::not_replaced, std::nullopt},
      {"the target written to in place",
       [&] { std::ofstream(kTarget, std::ios::app) << kAppended; },
       replacement_failure::target_edited, kOld + kAppended},
      {"a second name made for the target",
       [] { ASSERT_EQ(link(kTarget, "snapshot.txt"), 0); },
       replacement_failure::target_linked, kOld},
      {"a second name made for the temp file",
       [] { ASSERT_EQ(link(kTemp, "snapshot.txt"), 0); },
       replacement_failure::target_linked, kOld},
      // The file given is held open: its file number can go to no new file.
      {"the target removed and made anew",
       [&] {
         std::filesystem::remove(kTarget);
         write_file(kTarget, kMovedIn);
       },
       replacement_failure::target_replaced, kMovedIn},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove("snapshot.txt");
    write_file(kTarget, kOld);
    platform::file model;
    ASSERT_EQ(platform::file::open_for_reading(kTarget, &model),
              platform::open_status::opened);
    platform::file_state as_read;
    ASSERT_TRUE(model.state(&as_read));
    file_replacement replacement(kTarget, kTemp, guard());
    ASSERT_EQ(replacement.create(), std::nullopt);
    replacement.replace_only(std::move(model), as_read);
    ASSERT_TRUE(write_pieces(&replacement, pieces{}));
    c.meanwhile();

    EXPECT_EQ(replacement.commit(soon()), c.failure);
    EXPECT_EQ(read_file(kTarget), c.target_after);
    EXPECT_FALSE(file_exists(kTemp));
    // Nothing is kept when nothing needs to be.
    EXPECT_FALSE(file_exists("data-kept-1.txt"));
  }
}

TEST_F(replacing_file, TempThatCannotBeMadeTouchesNothing) {
  // A folder of the temp name cannot be removed, nor made a file.
  std::filesystem::create_directory(kTemp);
  {
    file_replacement replacement(kTarget, kTemp, guard());
    EXPECT_EQ(replacement.create(), replacement_failure::temp_unwritable);
  }
  EXPECT_TRUE(std::filesystem::is_directory(kTemp));
  EXPECT_EQ(read_file(kTarget), kOld);
}

// A write that the system refuses (here: past the limit on file sizes) is
// told, and the copy written so far is emptied again.
TEST_F(replacing_file, RefusedWriteIsToldAndLeavesNoTemp) {
  rlimit previous{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
  constexpr rlim_t kLimit = 64 * 1024;
  if (previous.rlim_max != RLIM_INFINITY && previous.rlim_max < kLimit) {
    GTEST_SKIP() << "the file size limit is already below " << kLimit;
  }
  // Without this the write past the limit would end the test program.
  const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
  bool written = true;
  {
    file_replacement replacement(kTarget, kTemp, guard());
    ASSERT_FALSE(replacement.create());
    rlimit limited = previous;
    limited.rlim_cur = kLimit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    written = write_pieces(&replacement, pieces{});
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &previous), 0);
  }
  std::signal(SIGXFSZ, previous_handler);
  EXPECT_FALSE(written);
  EXPECT_EQ(read_file(kTarget), kOld);
  EXPECT_FALSE(file_exists(kTemp));
}

}  // namespace
}  // namespace pol
