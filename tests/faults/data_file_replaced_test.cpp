// A change whose data.txt is replaced at a known step, and passes that fail
// at a known call. The copy of the program is stopped (SIGSTOP, by the
// fault shim) right before a call of its change, an operator's edited copy
// of data.txt is moved over it, and the copy goes on: an add stopped after
// it numbered its record and before it appends it (also before it cuts
// away an end-of-file mark, and right at its write), a pass stopped right
// before its move, each commits nothing, says that data.txt was replaced,
// and leaves the moved copy and the file it read as they are; so does each
// over a data.txt written into in place meanwhile, saying it was edited. An
// add whose data.txt is renamed away or removed at that step adds nothing
// anywhere; a pass whose data.txt or temp.txt gets a second name right
// before its move is refused as a link. A pass whose write, sync, close or
// move of temp.txt fails removes temp.txt.
//
// The stops and faults come from tests/faults/fault_shim.c, preloaded into
// the program.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "faults/shim.h"
#include "support/program_texts.h"
#include "support/record_text.h"
#include "support/run_program.h"
#include "support/test_folder.h"
#include "support/time_bounds.h"

namespace pol::testing {
namespace {

// More than the 4096 bytes an add reads of the file's end for its line
// breaks.
constexpr std::uint32_t kRecords = 400;
constexpr char kCopy[] = "edited.txt";
constexpr unsigned kTimeLimitSeconds =
    static_cast<unsigned>(kHangBound.count());

std::string grade_record(std::uint32_t number, std::uint32_t volume,
                         const std::string& name) {
  return record_text(
      written_words(number, number % 2 == 1, 10 + number % 990, volume, name));
}

std::string store_text() {
  std::string text;
  for (std::uint32_t k = 1; k <= kRecords; ++k) {
    text += grade_record(k, 1000 + k, "Grade " + std::to_string(k) + " oil ");
  }
  return text;
}

// The store with records added by hand at its end.
std::string edited_text() {
  return store_text() + grade_record(kRecords + 1, 10, "Hand edit 1") +
         grade_record(kRecords + 2, 20, "Hand edit 2");
}

// The store as old DOS editors leave it, with the end-of-file mark 0x1A.
std::string marked_store_text() { return store_text() + "\x1A"; }

struct change {
  const char* name;
  std::string input;
  std::string dialogue;  // its output before it reaches the store
  std::string_view not_done;
};

std::string record_header(std::string_view title) {
  return cat(kNumberPrompt, title, "100\n");
}

const std::vector<change>& passes() {
  static const std::vector<change> all = {
      {"change", "3\n100\nBiodiesel\n46\n0\n",
       cat(record_header(kChangeHeader), kNewNamePrompt, kNewPricePrompt),
       kNothingChanged},
      {"delete", "4\n100\n0\n", std::string(kNumberPrompt), kNothingChanged},
      {"add volume", "5\n100\n7\n0\n",
       cat(record_header(kAddVolumeHeader), kAddVolumePrompt), kNothingChanged},
      {"subtract volume", "6\n100\n7\n0\n",
       cat(record_header(kSubtractVolumeHeader), kSubtractVolumePrompt),
       kNothingChanged},
  };
  return all;
}

const change kAdd = {"add", "1\n1\nPetrol\n50\n0\n", std::string(kAddDialogue),
                     kNotAdded};

// The whole output of `c` when it stops for `reason`.
std::string refused(const change& c, std::string_view reason) {
  return cat(kMenu, c.dialogue, reason, c.not_done, kPause, kMenu);
}

class with_fault_shim : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    const std::optional<std::string> list = preload_list(&why);
    if (!list) GTEST_SKIP() << why;
    preload_ = *list;
  }

  run_options options(const std::vector<std::string>& settings) const {
    run_options o;
    o.time_limit_seconds = kTimeLimitSeconds;
    o.environment = {"LD_PRELOAD=" + preload_};
    o.environment.insert(o.environment.end(), settings.begin(), settings.end());
    return o;
  }

  std::string preload_;
};

class data_file_replaced : public with_fault_shim {};
class failed_pass : public with_fault_shim {};

// The bytes of the open file `fd`, from its start.
std::string bytes_of(int fd) {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n =
        pread(fd, buffer, sizeof buffer, static_cast<off_t>(bytes.size()));
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

// What is done to the store's names while the copy is stopped, and what
// data.txt and the file the copy read must hold afterwards.
struct name_change {
  const char* what;
  int (*act)();
  std::optional<std::string> data_after;  // nothing: no data.txt
  // Nothing when the file read is no longer the store and what it holds
  // is not told.
  std::optional<std::string> read_file_after;
  // Where the file read has gone, to see that the record is not there.
  const char* read_file_now = nullptr;
};

int move_copy_over() { return rename(kCopy, "data.txt"); }
int rename_away() { return rename("data.txt", "data.bak"); }
int remove_data() { return unlink("data.txt"); }
int link_data() { return link("data.txt", "second.txt"); }
int link_temp() { return link("temp.txt", "snapshot.txt"); }

const name_change kMovedOver = {"the edited copy moved over it", move_copy_over,
                                edited_text(), store_text()};

// `c` stopped right before the call `stop` on the store `before`;
// meanwhile `n` is done. It must say `reason` and leave data.txt and the
// file it read as `n` says, and no temp.txt.
void expect_refused_at(const change& c, const std::string& before,
                       const char* stop, const name_change& n,
                       std::string_view reason, const run_options& options) {
  SCOPED_TRACE(std::string(c.name) + ", " + n.what + " at " + stop);
  test_folder folder;
  write_file("data.txt", before);
  write_file(kCopy, edited_text());
  running_program program(c.input, options);
  ASSERT_TRUE(program.wait_for_stop(kHangBound))
      << "it never came to " << stop << ": " << program.output_so_far();
  // The file it read, kept open to be looked at once it is no longer named.
  const int read_file_fd = open("data.txt", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(read_file_fd, 0);
  ASSERT_EQ(n.act(), 0) << std::strerror(errno);
  program.resume();
  const run_result result = program.finish();

  EXPECT_EQ(as_compared(result.output), refused(c, reason));
  EXPECT_TRUE(read_file("data.txt") == n.data_after)
      << "data.txt is not as it was left";
  if (n.read_file_after) {
    EXPECT_TRUE(bytes_of(read_file_fd) == *n.read_file_after)
        << "the file it read was changed";
  }
  if (n.read_file_now != nullptr) {
    EXPECT_TRUE(read_file(n.read_file_now) == before)
        << "the record went to " << n.read_file_now;
  }
  close(read_file_fd);
  EXPECT_FALSE(file_exists("temp.txt"));
}

// Stopped after it numbered its record from the file it read, while it
// reads that file's end to append to it: the file replaced, renamed away
// or removed. The file read is no longer the store, whatever has the name
// now, and the add says so.
TEST_F(data_file_replaced, before_an_add_appends_adds_nothing) {
  const run_options stopped =
      options({"POL_STOCK_STOP_AT=pread data.txt 4096"});
  expect_refused_at(kAdd, store_text(), "pread data.txt 4096", kMovedOver,
                    kDataReplaced, stopped);
  const name_change gone[] = {
      {"renamed away", rename_away, std::nullopt, store_text(), "data.bak"},
      {"removed", remove_data, std::nullopt, store_text(), nullptr},
  };
  for (const name_change& n : gone) {
    expect_refused_at(kAdd, store_text(), "pread data.txt 4096", n,
                      kDataReplaced, stopped);
  }
}

// Over a store that ends in the end-of-file mark, stopped right before the
// mark is cut away for the record: the file it read keeps its mark.
TEST_F(data_file_replaced, before_an_add_cuts_the_mark_adds_nothing) {
  expect_refused_at(kAdd, marked_store_text(), "ftruncate data.txt",
                    {"the edited copy moved over it", move_copy_over,
                     edited_text(), marked_store_text()},
                    kDataReplaced,
                    options({"POL_STOCK_STOP_AT=ftruncate data.txt"}));
}

// The byte counts of the writes to data.txt in the shim's record `log`.
std::vector<std::string> writes_to_data(const std::string& log) {
  std::istringstream lines(read_file(log).value_or(""));
  std::vector<std::string> counts;
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string number;
    std::string call;
    std::string on;
    std::string count;
    if (words >> number >> call >> on >> count && call == "write" &&
        on == "data.txt") {
      counts.push_back(count);
    }
  }
  return counts;
}

// As above, the store renamed away instead: the file read is an operator's
// now, and no byte of the record goes into it, not even for a moment; only
// the mark cut away is put back.
TEST_F(data_file_replaced, renamed_away_before_the_mark_is_cut_gets_no_record) {
  test_folder folder;
  const std::string log = folder.path() + "/calls.log";
  write_file("data.txt", marked_store_text());
  running_program program(kAdd.input,
                          options({"POL_STOCK_STOP_AT=ftruncate data.txt",
                                   "POL_STOCK_FAULT_LOG=" + log}));
  ASSERT_TRUE(program.wait_for_stop(kHangBound)) << program.output_so_far();
  ASSERT_EQ(rename_away(), 0) << std::strerror(errno);
  program.resume();
  const run_result result = program.finish();

  EXPECT_EQ(as_compared(result.output), refused(kAdd, kDataReplaced));
  EXPECT_FALSE(file_exists("data.txt"));
  EXPECT_TRUE(read_file("data.bak") == marked_store_text());
  // The one byte of the mark, put back: no byte of the record.
  EXPECT_EQ(writes_to_data(log), std::vector<std::string>{"1"})
      << "the record was written into the file renamed away";
}

// Stopped right at its write, after every look before it: the record went
// to a file that is no longer the store, and must not be reported added.
TEST_F(data_file_replaced, at_an_adds_write_adds_nothing) {
  expect_refused_at(kAdd, store_text(), "write data.txt",
                    {"the edited copy moved over it", move_copy_over,
                     edited_text(), std::nullopt, nullptr},
                    kDataReplaced,
                    options({"POL_STOCK_STOP_AT=write data.txt"}));
}

// Stopped with temp.txt written, right before it is synced and moved.
TEST_F(data_file_replaced, before_a_pass_moves_changes_nothing) {
  for (const change& pass : passes()) {
    expect_refused_at(pass, store_text(), "fsync temp.txt", kMovedOver,
                      kDataReplaced,
                      options({"POL_STOCK_STOP_AT=fsync temp.txt"}));
  }
}

// A second name made right before the move (`ln`, or a `cp -al` snapshot,
// which takes temp.txt too): a move now would part the two names of the
// store.
TEST_F(data_file_replaced, second_name_made_before_a_pass_moves_is_refused) {
  const char* const stop = "rename temp.txt>data.txt";
  const name_change linked[] = {
      {"data.txt linked", link_data, store_text(), store_text(), nullptr},
      {"temp.txt linked", link_temp, store_text(), store_text(), nullptr},
  };
  for (const change& pass : passes()) {
    for (const name_change& n : linked) {
      expect_refused_at(pass, store_text(), stop, n, kDataIsLink,
                        options({std::string("POL_STOCK_STOP_AT=") + stop}));
    }
  }
}

// `c` stopped right before the call `stop`; meanwhile a record is appended
// to data.txt itself, as an editor that saves in place or `>>` does. It
// must refuse, with data.txt as the edit left it.
void expect_refused_when_edited_at(const change& c, const char* stop,
                                   const run_options& options) {
  SCOPED_TRACE(std::string(c.name) + ", data.txt edited in place at " + stop);
  test_folder folder;
  write_file("data.txt", store_text());
  running_program program(c.input, options);
  ASSERT_TRUE(program.wait_for_stop(kHangBound))
      << "it never came to " << stop << ": " << program.output_so_far();
  const std::string edit = grade_record(kRecords + 1, 10, "Hand edit 1");
  const int fd = open("data.txt", O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, edit.data(), edit.size()),
            static_cast<ssize_t>(edit.size()));
  close(fd);
  program.resume();
  const run_result result = program.finish();

  EXPECT_EQ(as_compared(result.output), refused(c, kDataEdited));
  EXPECT_TRUE(read_file("data.txt") == store_text() + edit)
      << "the edit was undone, or the change was made over it";
  EXPECT_FALSE(file_exists("temp.txt"));
}

TEST_F(data_file_replaced,
       an_edit_in_place_before_an_add_appends_adds_nothing) {
  expect_refused_when_edited_at(
      kAdd, "pread data.txt 4096",
      options({"POL_STOCK_STOP_AT=pread data.txt 4096"}));
}

// Stopped right at its write, after its last look: the record lands behind
// the edit, numbered without it, and is taken out again.
TEST_F(data_file_replaced, an_edit_in_place_at_an_adds_write_adds_nothing) {
  expect_refused_when_edited_at(kAdd, "write data.txt",
                                options({"POL_STOCK_STOP_AT=write data.txt"}));
}

TEST_F(data_file_replaced,
       an_edit_in_place_before_a_pass_moves_changes_nothing) {
  for (const change& pass : passes()) {
    expect_refused_when_edited_at(
        pass, "fsync temp.txt", options({"POL_STOCK_STOP_AT=fsync temp.txt"}));
  }
}

// The number of the first call `what` on `file` in the shim's log `log`,
// or 0 when there is none.
std::size_t first_call_in(const std::string& log, const std::string& what,
                          const std::string& file) {
  std::istringstream lines(*read_file(log));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::size_t number = 0;
    std::string call;
    std::string on;
    if (words >> number >> call >> on && call == what && on == file) {
      return number;
    }
  }
  return 0;
}

// In a folder without data.txt the add made data.txt and is stopped at its
// write; an operator's backup is moved into place; then the write fails.
// The add takes away only a data.txt that is still the one it made: the
// backup stays.
TEST_F(data_file_replaced, before_a_failed_write_to_a_new_data_file_stays) {
  const std::string log =
      (temporary_root() / ("pol-stock-calls-" + std::to_string(getpid())))
          .string();
  {
    test_folder recorded;
    unlink(log.c_str());
    run_program(kAdd.input, options({"POL_STOCK_FAULT_LOG=" + log}));
  }
  const std::size_t at = first_call_in(log, "write", "data.txt");
  unlink(log.c_str());
  ASSERT_GT(at, 0u) << "no write of data.txt";
  test_folder folder;
  write_file("backup.txt", store_text());
  running_program program(
      kAdd.input, options({"POL_STOCK_STOP_AT=write data.txt",
                           "POL_STOCK_FAULTS=" + std::to_string(at) + ":EIO"}));
  ASSERT_TRUE(program.wait_for_stop(kHangBound)) << program.output_so_far();
  ASSERT_EQ(rename("backup.txt", "data.txt"), 0);
  program.resume();
  const run_result result = program.finish();

  EXPECT_EQ(as_compared(result.output), refused(kAdd, kDataUnwritable));
  EXPECT_TRUE(read_file("data.txt") == store_text())
      << "the backup moved into place was taken away";
}

TEST_F(failed_pass, leaves_no_temp_file) {
  const struct {
    const char* call;
    const char* file;
    const char* error;
    std::string_view reason;
  } failures[] = {
      {"write", "temp.txt", "ENOSPC", kTempUnwritable},
      {"fsync", "temp.txt", "EIO", kTempUnwritable},
      {"close", "temp.txt", "EIO", kTempUnwritable},
      {"rename", "temp.txt>data.txt", "EIO", kDataNotReplaced},
  };
  const std::string log =
      (temporary_root() / ("pol-stock-calls-" + std::to_string(getpid())))
          .string();
  for (const change& pass : passes()) {
    for (const auto& f : failures) {
      SCOPED_TRACE(std::string(pass.name) + ", " + f.call + " " + f.file +
                   " fails with " + f.error);
      test_folder folder;
      write_file("data.txt", store_text());
      unlink(log.c_str());
      run_program(pass.input, options({"POL_STOCK_FAULT_LOG=" + log}));
      const std::size_t at = first_call_in(log, f.call, f.file);
      unlink(log.c_str());
      ASSERT_GT(at, 0u) << "no " << f.call << " of " << f.file;
      write_file("data.txt", store_text());

      const run_result result = run_program(
          pass.input,
          options({"POL_STOCK_FAULTS=" + std::to_string(at) + ":" + f.error}));

      EXPECT_EQ(as_compared(result.output), refused(pass, f.reason));
      EXPECT_TRUE(read_file("data.txt") == store_text());
      EXPECT_FALSE(file_exists("temp.txt"))
          << "temp.txt holds " << read_file("temp.txt")->size() << " bytes";
    }
  }
}

}  // namespace
}  // namespace pol::testing
