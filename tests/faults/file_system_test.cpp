// File systems that lack what a change uses. One that keeps no mode or
// owner for a single file (FAT through FUSE: fchmod and fchown give ENOSYS;
// others EOPNOTSUPP or EPERM), made by the fault shim failing every such
// call: every command works as anywhere else. One mounted read-only (a
// real read-only bind mount of the test's folder, in a user and a mount
// namespace of the program's own): every change is refused as read-only
// before anything is made, whatever it was asked, and the list still runs.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "faults/shim.h"
#include "support/program_texts.h"
#include "support/record_text.h"
#include "support/run_program.h"
#include "support/test_folder.h"
#include "support/time_bounds.h"

namespace pol::testing {
namespace {

constexpr unsigned kTimeLimitSeconds =
    static_cast<unsigned>(kHangBound.count());

// As a pass writes it, so that a pass's data.txt differs from it only in
// what the pass changed.
const record_words kDiesel = written_words(1, true, 45, 1000, "Diesel fuel ");
const record_words kMotorOil = written_words(2, false, 120, 0, "Motor oil ");
const record_words kPetrol = written_words(3, true, 52, 300, "Petrol 95 ");
const std::string kStore = records_text({kDiesel, kMotorOil, kPetrol});

// One command: its input, its dialogue up to the store, how it ends when it
// does its work and data.txt then, and the end of its refusal.
struct command {
  const char* name;
  std::string input;
  std::string asked;
  std::string ending;
  std::string data_after;
  std::string_view not_done;
};

std::string with_record_2(std::string_view record) {
  return cat(record_text(kDiesel), record, record_text(kPetrol));
}

// Every command that reaches the store, the passes that find nothing to
// change among them: a file system's want must not come before them.
std::vector<command> commands() {
  return {
      {"change 2", "3\n2\nBiodiesel\n46\n0\n",
       cat(kNumberPrompt, kChangeHeader, "2\n", kNewNamePrompt,
           kNewPricePrompt),
       cat(kChanged, kPause),
       with_record_2(record_text(written_words(2, false, 46, 0, "Biodiesel"))),
       kNothingChanged},
      {"delete 2", "4\n2\n0\n", std::string(kNumberPrompt),
       cat(kDeleted, kPause), with_record_2(""), kNothingChanged},
      {"add volume to 2", "5\n2\n5\n0\n",
       cat(kNumberPrompt, kAddVolumeHeader, "2\n", kAddVolumePrompt),
       cat(kVolumeAdded, kPause),
       with_record_2(
           record_text(written_words(2, false, 120, 5, "Motor oil "))),
       kNothingChanged},
      {"subtract volume from 3", "6\n3\n30\n0\n",
       cat(kNumberPrompt, kSubtractVolumeHeader, "3\n", kSubtractVolumePrompt),
       cat(kVolumeSubtracted, kPause),
       records_text(
           {kDiesel, kMotorOil, written_words(3, true, 52, 270, "Petrol 95 ")}),
       kNothingChanged},
      {"subtract more than stored from 2", "6\n2\n30\n0\n",
       cat(kNumberPrompt, kSubtractVolumeHeader, "2\n", kSubtractVolumePrompt),
       cat(kVolumeShort, kPause), kStore, kNothingChanged},
      {"delete a number no record has", "4\n7\n0\n", std::string(kNumberPrompt),
       cat(kNoSuchRecord, "7.\n", kPause), kStore, kNothingChanged},
      {"add", "1\n1\nPetrol\n50\n0\n", std::string(kAddDialogue), "",
       cat(kStore, record_text(written_words(4, true, 50, 0, "Petrol"))),
       kNotAdded},
  };
}

TEST(file_system_without_modes, takes_every_change) {
  std::string why;
  const std::optional<std::string> preload = preload_list(&why);
  if (!preload) GTEST_SKIP() << why;
  const char* const lacking[] = {
      "fchmod:ENOSYS,fchown:ENOSYS",
      "fchmod:EOPNOTSUPP,fchown:EOPNOTSUPP",
      "fchmod:EPERM,fchown:EPERM",
  };
  for (const char* calls : lacking) {
    for (const command& c : commands()) {
      SCOPED_TRACE(std::string(c.name) + ", every " + calls);
      test_folder folder;
      write_file("data.txt", kStore);
      run_options options;
      options.time_limit_seconds = kTimeLimitSeconds;
      options.environment = {"LD_PRELOAD=" + *preload,
                             std::string("POL_STOCK_FAIL_EVERY=") + calls};
      const run_result result = run_program(c.input, options);
      EXPECT_EQ(as_compared(result.output),
                cat(kMenu, c.asked, c.ending, kMenu));
      EXPECT_TRUE(read_file("data.txt") == c.data_after)
          << "data.txt holds " << read_file("data.txt").value_or("nothing");
      EXPECT_FALSE(file_exists("temp.txt"));
    }
  }
}

TEST(read_only_file_system, refuses_every_change_before_it_makes_anything) {
  if (tested_program().is_windows_build || tested_program().under_memcheck) {
    GTEST_SKIP() << "the mount is made for a Linux program that runs itself";
  }
  if (std::optional<std::string> why = mount_namespace_unavailable()) {
    GTEST_SKIP() << *why;
  }
  run_options options;
  options.time_limit_seconds = kTimeLimitSeconds;
  options.folder_read_only = true;
  for (const command& c : commands()) {
    SCOPED_TRACE(c.name);
    test_folder folder;
    write_file("data.txt", kStore);
    // Made by an earlier change, before the file system was mounted
    // read-only.
    write_file("data.txt.lock", "");
    const run_result result = run_program(c.input, options);
    EXPECT_EQ(as_compared(result.output),
              cat(kMenu, c.asked, kDataReadOnly, c.not_done, kPause, kMenu));
    EXPECT_TRUE(read_file("data.txt") == kStore);
    EXPECT_FALSE(file_exists("temp.txt"));
  }
  test_folder folder;
  write_file("data.txt", kStore);
  EXPECT_EQ(
      as_compared(run_program("2\n0\n", options).output),
      cat(kMenu, kListLineStart,
          "1.\tDiesel fuel \tFuel.\tPrice: 45.\tVolume: 1000\n", kListLineStart,
          "2.\tMotor oil \tLubricant.\tPrice: 120.\tVolume: 0\n",
          kListLineStart, "3.\tPetrol 95 \tFuel.\tPrice: 52.\tVolume: 300\n",
          kPause, kMenu));
}

}  // namespace
}  // namespace pol::testing
