// No pass leaves a temp.txt behind: one that a step abandons (a subtraction
// short of stock, a volume past the largest), or whose number no record
// has, removes the temp.txt it made, with or without a stale one before it.
// Nothing can then rely on an empty temp.txt, and none stands in the way of
// another user's pass in a shared folder with the sticky bit, where only
// its owner may remove it. One such user's temp.txt that is left anyway
// still refuses the other's pass.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>

#include "support/program_texts.h"
#include "support/record_text.h"
#include "support/run_program.h"
#include "support/test_folder.h"
#include "support/time_bounds.h"

namespace pol::testing {
namespace {

const record_words kDiesel = written_words(1, true, 45, 1000, "Diesel fuel ");
const record_words kMotorOil = written_words(2, false, 120, 300, "Motor oil ");
const std::string kStore = records_text(
    {kDiesel, kMotorOil, written_words(3, true, 60, 50, "Kerosene ")});

// Left over from an earlier pass that was killed.
const std::string kStaleTemp =
    record_text(written_words(9, true, 1, 1, "Stale "));

constexpr unsigned kTimeLimitSeconds =
    static_cast<unsigned>(kHangBound.count());

struct pass_case {
  const char* name;
  std::string input;
  std::string output;  // between the two menus
};

std::string record_header(std::string_view title, std::string_view number) {
  return cat(kNumberPrompt, title, number, "\n");
}

std::string no_record(std::string_view number) {
  return cat(kNoSuchRecord, number, ".\n", kPause);
}

// Passes that end without a change.
const pass_case kUnchanged[] = {
    {"subtraction short of stock", "6\n3\n51\n",
     cat(record_header(kSubtractVolumeHeader, "3"), kSubtractVolumePrompt,
         kVolumeShort, kPause)},
    {"volume past the largest", "5\n1\n4294967295\n",
     cat(record_header(kAddVolumeHeader, "1"), kAddVolumePrompt,
         kVolumeTooLarge, kPause)},
    {"change of no record", "3\n9\nBiodiesel\n46\n",
     cat(record_header(kChangeHeader, "9"), kNewNamePrompt, kNewPricePrompt,
         no_record("9"))},
    {"delete of no record", "4\n9\n", cat(kNumberPrompt, no_record("9"))},
    {"volume added to no record", "5\n9\n7\n",
     cat(record_header(kAddVolumeHeader, "9"), kAddVolumePrompt,
         no_record("9"))},
    {"volume subtracted from no record", "6\n9\n7\n",
     cat(record_header(kSubtractVolumeHeader, "9"), kSubtractVolumePrompt,
         no_record("9"))},
};

TEST(leftover_temp_file, none_after_a_pass_that_changes_nothing) {
  run_options options;
  options.time_limit_seconds = kTimeLimitSeconds;
  for (const pass_case& c : kUnchanged) {
    for (const bool stale : {false, true}) {
      SCOPED_TRACE(std::string(c.name) +
                   (stale ? ", a stale temp.txt before" : ""));
      test_folder folder;
      write_file("data.txt", kStore);
      if (stale) write_file("temp.txt", kStaleTemp);

      const run_result result = run_program(c.input + "0\n", options);

      EXPECT_EQ(as_compared(result.output), cat(kMenu, c.output, kMenu));
      EXPECT_EQ(read_file("data.txt"), kStore);
      EXPECT_FALSE(file_exists("temp.txt"))
          << "temp.txt holds [" << read_file("temp.txt").value_or("") << "]";
    }
  }
}

// The two users of a shared folder, neither of them root, who may not
// remove each other's files there; nothing when the tests cannot run the
// program as two users.
struct two_users {
  user_ids owner;  // owns data.txt
  user_ids other;
};

std::optional<two_users> users_of_a_shared_folder(std::string* why) {
  if (tested_program().is_windows_build) {
    *why =
        "needs two POSIX users, and wine runs a Windows program only for "
        "the user who owns its prefix";
    return std::nullopt;
  }
  const std::optional<user_ids> owner = unprivileged_user();
  const std::optional<user_ids> other = second_unprivileged_user();
  if (!owner || !other) {
    *why =
        "needs a root that can run the program as \"nobody\" and as "
        "\"daemon\"";
    return std::nullopt;
  }
  return two_users{*owner, *other};
}

// A folder open to all with the sticky bit, as /tmp is, and the owner's
// data.txt, which every user may read and write.
void set_up_shared_folder(const two_users& users) {
  ASSERT_EQ(chmod(".", 01777), 0);
  write_file("data.txt", kStore);
  ASSERT_EQ(chown("data.txt", users.owner.user, users.owner.group), 0);
  ASSERT_EQ(chmod("data.txt", 0666), 0);
}

run_options as(const user_ids& user) {
  run_options options;
  options.as_user = user;
  options.time_limit_seconds = kTimeLimitSeconds;
  return options;
}

const pass_case kAddVolume = {"add volume", "5\n3\n7\n",
                              cat(record_header(kAddVolumeHeader, "3"),
                                  kAddVolumePrompt, kVolumeAdded, kPause)};

const std::string kStoreWithVolumeAdded = records_text(
    {kDiesel, kMotorOil, written_words(3, true, 60, 57, "Kerosene ")});

TEST(leftover_temp_file,
     none_after_another_users_refused_pass_in_a_sticky_folder) {
  std::string why;
  const std::optional<two_users> users = users_of_a_shared_folder(&why);
  if (!users) GTEST_SKIP() << why;
  test_folder folder;
  set_up_shared_folder(*users);

  const pass_case& short_of_stock = kUnchanged[0];
  const run_result refused =
      run_program(short_of_stock.input + "0\n", as(users->other));
  EXPECT_EQ(refused.output, cat(kMenu, short_of_stock.output, kMenu));
  EXPECT_EQ(read_file("data.txt"), kStore);
  EXPECT_FALSE(file_exists("temp.txt"));

  // The owner's next pass is done.
  const run_result done =
      run_program(kAddVolume.input + "0\n", as(users->owner));
  EXPECT_EQ(done.output, cat(kMenu, kAddVolume.output, kMenu));
  EXPECT_EQ(read_file("data.txt"), kStoreWithVolumeAdded);
  EXPECT_FALSE(file_exists("temp.txt"));
}

// A temp.txt of the other user's that was left all the same (its pass was
// killed) cannot be removed, and is never written to: the pass is refused.
TEST(leftover_temp_file, another_users_in_a_sticky_folder_refuses_a_pass) {
  std::string why;
  const std::optional<two_users> users = users_of_a_shared_folder(&why);
  if (!users) GTEST_SKIP() << why;
  test_folder folder;
  set_up_shared_folder(*users);
  write_file("temp.txt", kStaleTemp);
  ASSERT_EQ(chown("temp.txt", users->other.user, users->other.group), 0);
  ASSERT_EQ(chmod("temp.txt", 0644), 0);

  const run_result result =
      run_program(kAddVolume.input + "0\n", as(users->owner));

  EXPECT_EQ(result.output,
            cat(kMenu, record_header(kAddVolumeHeader, "3"), kAddVolumePrompt,
                kTempUnwritable, kNothingChanged, kPause, kMenu));
  EXPECT_EQ(read_file("data.txt"), kStore);
  EXPECT_EQ(read_file("temp.txt"), kStaleTemp);
  struct stat info {};
  ASSERT_EQ(stat("temp.txt", &info), 0);
  EXPECT_EQ(info.st_uid, users->other.user);
}

}  // namespace
}  // namespace pol::testing
