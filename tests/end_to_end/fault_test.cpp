// The program under real faults and hostile files: writes that fail
// part-way under a file-size limit, folders where files must be, a data.txt
// that is no regular file, one that is read-only, one that no rename can
// replace, and a damaged data.txt. Whatever fails, the program says what and
// data.txt keeps its bytes; a pass by root keeps another user's data.txt
// that user's.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/program_texts.h"
#include "support/record_text.h"
#include "support/run_program.h"
#include "support/test_folder.h"
#include "support/time_bounds.h"

namespace pol::testing {
namespace {

// Records written by hand, not in the form the program writes: a rewrite
// pass that got through would change these bytes.
const record_words kFirstWords =
    written_words(1, true, 45, 1000, "Diesel  fuel");
const record_words kThirdWords = written_words(3, true, 60, 5, "Kerosene");
const std::string kHandWritten =
    records_text({kFirstWords, written_words(2, false, 120, 300, "\tMotor oil"),
                  kThirdWords});

const std::string kFirstRecord = record_text(kFirstWords);
constexpr char kFirstListed[] =
    "POL \xB9"
    "1.\tDiesel fuel \tFuel.\tPrice: 45.\tVolume: 1000\n";
// `count` records numbered 1 to `count`, each name with a double blank, so
// that every record's bytes change when it is written anew but keep their
// length.
std::string hand_written_records(int count) {
  std::string text;
  for (int k = 1; k <= count; ++k) {
    const std::uint32_t number = static_cast<std::uint32_t>(k);
    text += record_text(written_words(number, true, 45, 5000,
                                      "Diesel  fuel " + std::to_string(k)));
  }
  return text;
}

// A command that runs a rewrite pass on record 1, with the dialogue it
// writes before its closing message.
struct rewrite_command {
  const char* name;
  std::string input;
  std::string dialogue;
};

std::vector<rewrite_command> rewrite_commands() {
  return {
      {"change", "3\n1\nBiodiesel\n46\n0\n",
       cat(kNumberPrompt, kChangeHeader, "1\n", kNewNamePrompt,
           kNewPricePrompt)},
      {"delete", "4\n1\n0\n", cat(kNumberPrompt)},
      {"add_volume", "5\n1\n7\n0\n",
       cat(kNumberPrompt, kAddVolumeHeader, "1\n", kAddVolumePrompt)},
      {"subtract_volume", "6\n1\n7\n0\n",
       cat(kNumberPrompt, kSubtractVolumeHeader, "1\n", kSubtractVolumePrompt)},
  };
}

// The whole output of one rewrite command that ends with `message`.
std::string rewrite_output(const rewrite_command& command,
                           std::string_view message) {
  return cat(kMenu, command.dialogue, message, kPause, kMenu);
}

constexpr char kAddInput[] = "1\n1\nPetrol\n50\n0\n";

// The whole output of the add command above when it ends with `message`.
std::string add_output(std::string_view message) {
  return cat(kMenu, kAddDialogue, message, kPause, kMenu);
}

// temp.txt after a failed pass: no copy of anything is left in it.
void expect_no_copy_left() {
  EXPECT_TRUE(!file_exists("temp.txt") || read_file("temp.txt") == "")
      << "temp.txt holds " << read_file("temp.txt").value_or("(no file)");
}

void expect_normal_end(const run_result& result) {
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exit_status, 0);
}

// ---------------------------------------------------------------------------
// An append whose write fails part-way: the file may not grow past its size
// plus `room` bytes.

struct append_case {
  const char* name;
  std::string data_before;
  std::uint64_t room;
  bool added;
};

TEST(append_fault, a_write_that_fails_part_way_is_cut_away_again) {
  const std::string records = hand_written_records(100);
  const std::string unfinished = records.substr(0, records.size() - 1);
  // What the add command appends as record 101.
  const std::string record =
      record_text(written_words(101, true, 50, 0, "Petrol"));
  const append_case cases[] = {
      {"no_byte_fits", records, 0, false},
      {"one_byte_fits", records, 1, false},
      {"half_the_record_fits", records, record.size() / 2, false},
      {"all_but_the_last_byte_fit", records, record.size() - 1, false},
      {"the_whole_record_fits", records, record.size(), true},
      {"no_line_break_fits_behind_the_last_terminator", unfinished, 0, false},
      {"only_the_line_break_fits", unfinished, 1, false},
      {"the_line_break_and_the_record_fit", unfinished, record.size() + 1,
       true},
      // A quota as `prlimit --fsize=41` sets it, on a store of one record.
      {"a_31_byte_store_under_a_41_byte_limit",
       record_text(written_words(1, true, 45, 1000, "Diesel fuel ")), 10,
       false},
  };
  for (const append_case& c : cases) {
    SCOPED_TRACE(c.name);
    test_folder folder;
    write_file("data.txt", c.data_before);
    run_options options;
    options.file_size_limit = c.data_before.size() + c.room;

    const run_result result = run_program(kAddInput, options);

    expect_normal_end(result);
    if (c.added) {
      EXPECT_EQ(as_compared(result.output),
                as_compared(cat(kMenu, kAddDialogue, kMenu)));
      EXPECT_EQ(read_file("data.txt"), records + record);
    } else {
      EXPECT_EQ(as_compared(result.output),
                as_compared(add_output(cat(kDataUnwritable, kNotAdded))));
      EXPECT_EQ(read_file("data.txt"), c.data_before);
    }
  }
}

// ---------------------------------------------------------------------------
// A rewrite pass whose writes of temp.txt fail part-way. The limit is below
// the size of data.txt: it bounds only what the program writes.

TEST(rewrite_fault, a_write_of_temp_that_fails_part_way_changes_nothing) {
  struct limit_case {
    const char* name;
    int records;
    std::uint64_t limit;
  };
  const limit_case cases[] = {
      // The whole copy is written at the end, and fails there.
      {"small_file", 2000, 16 * 1024},
      // The copy is written in pieces; the first goes through, a later one
      // fails.
      {"large_file", 20000, 400 * 1024},
  };
  for (const limit_case& c : cases) {
    const std::string data = hand_written_records(c.records);
    ASSERT_GT(data.size(), c.limit);
    for (const rewrite_command& command : rewrite_commands()) {
      SCOPED_TRACE(std::string(c.name) + " " + command.name);
      test_folder folder;
      write_file("data.txt", data);
      run_options options;
      options.file_size_limit = c.limit;

      const run_result result = run_program(command.input, options);

      expect_normal_end(result);
      EXPECT_EQ(as_compared(result.output),
                as_compared(rewrite_output(
                    command, cat(kTempUnwritable, kNothingChanged))));
      EXPECT_TRUE(read_file("data.txt") == data) << "data.txt was changed";
      expect_no_copy_left();
    }
  }
}

TEST(rewrite_fault, a_write_of_temp_that_fails_at_its_last_byte) {
  // Each of these commands gives a copy exactly as long as data.txt (the
  // Windows build: one CR more for each line), so a limit one byte short of
  // it fails only the very last byte.
  const std::string data = hand_written_records(50);
  const std::uint64_t copy_size =
      data.size() + (tested_program().is_windows_build
                         ? std::count(data.begin(), data.end(), '\n')
                         : 0);
  const struct {
    const char* name;
    std::string input;
    std::string dialogue;
    std::string_view done;
  } cases[] = {
      {"change", "3\n1\nBiodiesel    1\n46\n0\n",
       cat(kNumberPrompt, kChangeHeader, "1\n", kNewNamePrompt,
           kNewPricePrompt),
       kChanged},
      {"add_volume", "5\n1\n7\n0\n",
       cat(kNumberPrompt, kAddVolumeHeader, "1\n", kAddVolumePrompt),
       kVolumeAdded},
      {"subtract_volume", "6\n1\n7\n0\n",
       cat(kNumberPrompt, kSubtractVolumeHeader, "1\n", kSubtractVolumePrompt),
       kVolumeSubtracted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::uint64_t room : {std::uint64_t{0}, std::uint64_t{1}}) {
      // With room for the last byte too, the pass goes through: the limit
      // is exactly as tight as it looks.
      const bool fits = room == 1;
      SCOPED_TRACE(fits ? "the copy fits" : "the last byte does not fit");
      test_folder folder;
      write_file("data.txt", data);
      run_options options;
      options.file_size_limit = copy_size - 1 + room;

      const run_result result = run_program(c.input, options);

      expect_normal_end(result);
      if (fits) {
        EXPECT_EQ(as_compared(result.output),
                  as_compared(cat(kMenu, c.dialogue, c.done, kPause, kMenu)));
        EXPECT_NE(read_file("data.txt"), data);
        EXPECT_EQ(read_file("data.txt").value_or("").size(), copy_size);
        EXPECT_FALSE(file_exists("temp.txt"));
      } else {
        EXPECT_EQ(as_compared(result.output),
                  as_compared(cat(kMenu, c.dialogue, kTempUnwritable,
                                  kNothingChanged, kPause, kMenu)));
        EXPECT_TRUE(read_file("data.txt") == data) << "data.txt was changed";
        expect_no_copy_left();
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Folders where the program needs files.

TEST(rewrite_fault, a_folder_named_temp_changes_nothing) {
  for (const rewrite_command& command : rewrite_commands()) {
    SCOPED_TRACE(command.name);
    test_folder folder;
    write_file("data.txt", kHandWritten);
    ASSERT_TRUE(std::filesystem::create_directory("temp.txt"));

    const run_result result = run_program(command.input);

    expect_normal_end(result);
    EXPECT_EQ(as_compared(result.output),
              as_compared(rewrite_output(
                  command, cat(kTempUnwritable, kNothingChanged))));
    EXPECT_EQ(read_file("data.txt"), kHandWritten);
    EXPECT_TRUE(std::filesystem::is_directory("temp.txt"));
    EXPECT_TRUE(std::filesystem::is_empty("temp.txt"));
  }
}

// Every command, each with its whole output when it ends with the failure
// `sentence` and its usual ending.
struct command_case {
  std::string name;
  std::string input;
  std::string output;
};

std::vector<command_case> every_command_failing_with(
    std::string_view sentence, std::string_view list_ending = ".\n") {
  std::vector<command_case> cases = {
      {"list", "2\n0\n", cat(kMenu, sentence, list_ending, kPause, kMenu)},
      {"add", kAddInput, add_output(cat(sentence, kNotAdded))},
  };
  for (const rewrite_command& command : rewrite_commands()) {
    cases.push_back({command.name, command.input,
                     rewrite_output(command, cat(sentence, kNothingChanged))});
  }
  return cases;
}

// The longest any one command may take here before it counts as hanging.
constexpr unsigned kHangingAfterSeconds =
    static_cast<unsigned>(kHangBound.count());

// What stands in the place of data.txt: something that is no regular file.
// Opening a FIFO for reading waits for a writer, and a device may never end;
// every command must refuse them at once.
struct not_a_file_case {
  const char* name;
  // Makes it; gives why it cannot, or nothing.
  std::optional<std::string> (*make)();
  // Whether data.txt is as make() left it.
  bool (*still_there)();
  // Why the changes refuse it; the list cannot read it, whatever it is.
  std::string_view changes_say = kDataUnreadable;
};

std::optional<std::string> made_if(bool made, const char* what) {
  if (made) return std::nullopt;
  return std::string("cannot make ") + what + ": " + std::strerror(errno);
}

const not_a_file_case kFolder = {
    "folder", [] { return made_if(mkdir("data.txt", 0777) == 0, "a folder"); },
    [] {
      return std::filesystem::is_directory("data.txt") &&
             std::filesystem::is_empty("data.txt");
    }};
const not_a_file_case kFifo = {
    "fifo", [] { return made_if(mkfifo("data.txt", 0666) == 0, "a FIFO"); },
    [] { return std::filesystem::is_fifo("data.txt"); }};
const not_a_file_case kLinkToDevZero = {
    "link_to_dev_zero",
    [] { return made_if(symlink("/dev/zero", "data.txt") == 0, "a link"); },
    [] { return std::filesystem::read_symlink("data.txt") == "/dev/zero"; },
    kDataIsLink};
// The device of /dev/zero, made here under the name data.txt.
const not_a_file_case kDevice = {
    "device",
    [] {
      struct stat zero {};
      if (stat("/dev/zero", &zero) != 0) return made_if(false, "a device");
      return made_if(mknod("data.txt", S_IFCHR | 0666, zero.st_rdev) == 0,
                     "a device");
    },
    [] { return std::filesystem::is_character_file("data.txt"); }};

void expect_every_command_refuses(const not_a_file_case& thing) {
  // Windows knows no such links: it reads through them.
  const std::string_view changes_say =
      tested_program().is_windows_build ? kDataUnreadable : thing.changes_say;
  std::vector<command_case> cases = every_command_failing_with(changes_say);
  cases.front() = every_command_failing_with(kDataUnreadable).front();
  for (const command_case& c : cases) {
    SCOPED_TRACE(std::string(thing.name) + " " + c.name);
    test_folder folder;
    const std::optional<std::string> why = thing.make();
    ASSERT_FALSE(why.has_value()) << *why;
    run_options options;
    options.time_limit_seconds = kHangingAfterSeconds;

    const run_result result = run_program(c.input, options);

    expect_normal_end(result);
    EXPECT_EQ(as_compared(result.output), as_compared(c.output));
    EXPECT_TRUE(thing.still_there());
    expect_no_copy_left();
  }
}

TEST(data_file_fault, a_folder_named_data_cannot_be_read) {
  expect_every_command_refuses(kFolder);
}

TEST(data_file_fault, a_fifo_named_data_cannot_be_read) {
  expect_every_command_refuses(kFifo);
}

// A link is refused by every change as a link, and cannot be read by the
// list.
TEST(data_file_fault, a_link_to_dev_zero_named_data_is_refused) {
  expect_every_command_refuses(kLinkToDevZero);
}

TEST(data_file_fault, a_device_named_data_cannot_be_read) {
  {
    test_folder probe;
    if (const std::optional<std::string> why = kDevice.make()) {
      GTEST_SKIP() << "needs a root that may make devices: " << *why;
    }
  }
  expect_every_command_refuses(kDevice);
}

// ---------------------------------------------------------------------------
// A data.txt that the user may not write: the add and every pass refuse it
// before they read it, so that the refusal comes before any other outcome,
// and write nothing, temp.txt included; the list shows it as ever.

void expect_read_only(mode_t mode, bool as_unprivileged_user) {
  const std::string damaged =
      cat(kFirstRecord, record_text({"2", "0", "12x", "300", "Oil"}));
  for (const std::string& data : {kHandWritten, damaged}) {
    std::vector<command_case> cases = every_command_failing_with(kDataReadOnly);
    // The list reads a read-only file as any other.
    cases[0].output =
        data == damaged
            ? cat(kMenu, kFirstListed, kDamagedAtLine, "4", kRestNotListed,
                  kPause, kMenu)
            : cat(kMenu,
                  "POL \xB9"
                  "1.\tDiesel fuel \tFuel.\tPrice: 45.\tVolume: 1000\n"
                  "POL \xB9"
                  "2.\tMotor oil \tLubricant.\tPrice: 120.\tVolume: 300\n"
                  "POL \xB9"
                  "3.\tKerosene \tFuel.\tPrice: 60.\tVolume: 5\n",
                  kPause, kMenu);
    for (const command_case& c : cases) {
      SCOPED_TRACE(c.name + (data == damaged ? " damaged" : ""));
      test_folder folder;
      write_file("data.txt", data);
      ASSERT_EQ(chmod("data.txt", mode), 0);
      run_options options;
      options.as_unprivileged_user = as_unprivileged_user;

      const run_result result = run_program(c.input, options);

      expect_normal_end(result);
      EXPECT_EQ(as_compared(result.output), as_compared(c.output));
      EXPECT_EQ(read_file("data.txt"), data);
      EXPECT_FALSE(file_exists("temp.txt"));
    }
  }
}

// No write bit at all: read-only for root too.
TEST(data_file_fault, a_read_only_data_file_is_never_changed) {
  expect_read_only(0444, false);
}

TEST(data_file_fault, another_users_data_file_is_read_only_for_the_user) {
  if (tested_program().is_windows_build) {
    GTEST_SKIP() << "needs a second POSIX user, and wine runs a Windows "
                    "program only for the user who owns its prefix";
  }
  if (!unprivileged_user()) {
    GTEST_SKIP() << "needs a root that can run the program as \"nobody\"";
  }
  // Root's, and writable for root alone.
  expect_read_only(0644, true);
}

// ---------------------------------------------------------------------------
// Root's pass over another user's data.txt: the new data.txt stays that
// user's, with its group and permissions, so that the user may go on with it.

TEST(data_file_owner, a_pass_by_root_keeps_the_owner_of_the_data_file) {
  if (tested_program().is_windows_build) {
    GTEST_SKIP() << "owners are POSIX users here, and wine runs a Windows "
                    "program only for the user who owns its prefix";
  }
  const std::optional<user_ids> nobody = unprivileged_user();
  if (!nobody) {
    GTEST_SKIP() << "needs a root that can hand data.txt to \"nobody\" and "
                    "run the program as that user";
  }
  for (const rewrite_command& command : rewrite_commands()) {
    SCOPED_TRACE(command.name);
    test_folder folder;
    write_file("data.txt", kHandWritten);
    ASSERT_EQ(chown("data.txt", nobody->user, nobody->group), 0);
    ASSERT_EQ(chmod("data.txt", 0640), 0);

    const run_result by_root = run_program(command.input);

    expect_normal_end(by_root);
    EXPECT_NE(read_file("data.txt"), kHandWritten) << "the pass did nothing";
    struct stat info {};
    ASSERT_EQ(stat("data.txt", &info), 0);
    EXPECT_EQ(info.st_uid, nobody->user);
    EXPECT_EQ(info.st_gid, nobody->group);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    // The owner's next add goes through, as it would have before.
    const std::string before = read_file("data.txt").value_or("");
    run_options as_owner;
    as_owner.as_unprivileged_user = true;
    const run_result by_owner = run_program(kAddInput, as_owner);
    expect_normal_end(by_owner);
    EXPECT_EQ(by_owner.output, cat(kMenu, kAddDialogue, kMenu));
    EXPECT_EQ(read_file("data.txt").value_or("").substr(0, before.size()),
              before);
  }
}

// ---------------------------------------------------------------------------
// A data.txt that the program may read and write but that no rename can
// replace, while temp.txt can be made and removed beside it. Each way of
// getting there needs something of the system, and is skipped, with its
// reason, where that is missing.

// What every command that runs a rewrite pass does when the rename fails:
// says so, keeps data.txt and removes its temp.txt.
void expect_rename_failure_handled(const rewrite_command& command,
                                   const run_result& result) {
  expect_normal_end(result);
  EXPECT_EQ(as_compared(result.output),
            as_compared(rewrite_output(
                command, cat(kDataNotReplaced, kNothingChanged))));
  EXPECT_EQ(read_file("data.txt"), kHandWritten);
  EXPECT_FALSE(file_exists("temp.txt"));
}

// Sets a folder's mode for its lifetime, then opens it to everyone again so
// that it can be removed.
class folder_mode {
 public:
  folder_mode(const std::string& path, mode_t mode) : path_(path) {
    EXPECT_EQ(chmod(path_.c_str(), mode), 0) << "cannot chmod " << path_;
  }
  ~folder_mode() { EXPECT_EQ(chmod(path_.c_str(), 0777), 0); }
  folder_mode(const folder_mode&) = delete;
  folder_mode& operator=(const folder_mode&) = delete;

 private:
  std::string path_;
};

// A sticky folder that anyone may write, holding a data.txt that belongs to
// root, while the program runs as an unprivileged user: that user may read
// and write data.txt, and make and remove its own temp.txt, but may not
// replace another user's file there.
TEST(rewrite_fault, a_rename_that_fails_changes_nothing) {
  if (tested_program().is_windows_build) {
    GTEST_SKIP() << "needs a second POSIX user, and wine runs a Windows "
                    "program only for the user who owns its prefix";
  }
  const std::optional<user_ids> nobody = unprivileged_user();
  if (!nobody) {
    GTEST_SKIP() << "needs a root that can hand data.txt to \"nobody\" and "
                    "run the program as that user";
  }
  for (const rewrite_command& command : rewrite_commands()) {
    SCOPED_TRACE(command.name);
    test_folder folder;
    write_file("data.txt", kHandWritten);
    ASSERT_EQ(chmod("data.txt", 0666), 0);
    // Left over from an earlier pass, and the unprivileged user's own.
    write_file("temp.txt", record_text(written_words(9, true, 1, 1, "Stale ")));
    ASSERT_EQ(chown("temp.txt", nobody->user, static_cast<gid_t>(-1)), 0);
    run_options options;
    options.as_unprivileged_user = true;
    run_result result;
    {
      const folder_mode sticky(folder.path(), 01777);
      result = run_program(command.input, options);
    }

    expect_rename_failure_handled(command, result);
  }
}

// A data.txt that is a mount point in the program's own mount namespace:
// renaming onto it fails with EBUSY, for any user. This needs no root where
// unprivileged user namespaces are allowed.
TEST(rewrite_fault, a_rename_onto_a_mount_point_changes_nothing) {
  if (tested_program().is_windows_build) {
    GTEST_SKIP() << "a mount point is a POSIX fault, and wine's MoveFileExA "
                    "gets the new bytes into a data.txt mounted on itself";
  }
  if (const std::optional<std::string> why = mount_namespace_unavailable()) {
    GTEST_SKIP() << "cannot mount data.txt on itself: " << *why;
  }
  for (const rewrite_command& command : rewrite_commands()) {
    SCOPED_TRACE(command.name);
    test_folder folder;
    write_file("data.txt", kHandWritten);
    write_file("temp.txt", record_text(written_words(9, true, 1, 1, "Stale ")));
    run_options options;
    options.data_file_as_mount_point = true;

    const run_result result = run_program(command.input, options);

    expect_rename_failure_handled(command, result);
  }
}

// ---------------------------------------------------------------------------
// A damaged data.txt: every command stops at the damage, names its line and
// leaves the file as it was.

struct damage_case {
  const char* name;
  std::string data;
  std::uint64_t line;
  // The list lines of the records before the damage.
  std::string listed;
};

const std::string kThirdRecord = record_text(kThirdWords);

std::vector<damage_case> damage_cases() {
  return {
      {"price_not_a_number",
       cat(kFirstRecord, record_text({"2", "0", "12x", "300", "Motor oil"}),
           kThirdRecord),
       4, kFirstListed},
      {"volume_with_a_minus_sign",
       cat(kFirstRecord, record_text({"2", "0", "120", "-3", "Motor oil"}),
           kThirdRecord),
       4, kFirstListed},
      {"fuel_flag_other_than_0_or_1",
       cat(kFirstRecord, record_text({"2", "2", "120", "300", "Motor oil"}),
           kThirdRecord),
       4, kFirstListed},
      {"number_above_the_largest",
       cat(kFirstRecord,
           record_text({"4294967296", "0", "120", "300", "Motor oil"}),
           kThirdRecord),
       4, kFirstListed},
      {"damaged_record_after_blank_lines",
       cat(kFirstRecord, "\n\n  ",
           record_text({"2", "0", "12x", "300", "Motor oil"}), kThirdRecord),
       6, kFirstListed},
      // Literal: the one line in place of a record's three is the point.
      {"records_joined_on_one_line",
       "1 1 45 1000 Diesel  fuel <br/> 2 0 12x 300 Motor oil <br/>\n", 1,
       kFirstListed},
      {"last_record_cut_short",
       cat(kFirstRecord,
           record_text(written_words(2, false, 120, 300, "Motor oil")),
           number_line(kThirdWords), kLf, "Kero"),
       7,
       cat(kFirstListed,
           "POL \xB9"
           "2.\tMotor oil \tLubricant.\tPrice: 120.\tVolume: 300\n")},
      // The name ends at "<b>"; what follows does not read as a record.
      {"name_with_a_word_beginning_with_a_tag",
       cat(kFirstRecord,
           record_text(written_words(2, false, 120, 300, "Motor <b> oil")),
           kThirdRecord),
       5,
       cat(kFirstListed,
           "POL \xB9"
           "2.\tMotor \tLubricant.\tPrice: 120.\tVolume: 300\n")},
  };
}

TEST(data_file_fault, a_damaged_data_file_is_never_changed) {
  for (const damage_case& damage : damage_cases()) {
    const std::string damaged =
        cat(kDamagedAtLine, std::to_string(damage.line));
    struct command_case {
      std::string name;
      std::string input;
      std::string output;
    };
    std::vector<command_case> cases = {
        {"list", "2\n0\n",
         cat(kMenu, damage.listed, damaged, kRestNotListed, kPause, kMenu)},
        {"add", kAddInput, add_output(cat(damaged, kNotAdded))},
    };
    for (const rewrite_command& command : rewrite_commands()) {
      cases.push_back({command.name, command.input,
                       rewrite_output(command, cat(damaged, kNothingChanged))});
    }
    for (const command_case& c : cases) {
      SCOPED_TRACE(std::string(damage.name) + " " + c.name);
      test_folder folder;
      write_file("data.txt", damage.data);

      const run_result result = run_program(c.input);

      expect_normal_end(result);
      EXPECT_EQ(as_compared(result.output), as_compared(c.output));
      EXPECT_EQ(read_file("data.txt"), damage.data);
      expect_no_copy_left();
    }
  }
}

}  // namespace
}  // namespace pol::testing
