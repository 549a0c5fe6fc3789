// A change whose data.txt is replaced at a known step, and passes that fail
// at a known call. The copy of the program is stopped (SIGSTOP, by the
// fault shim) right before a call of its change, an operator's edited copy
// of data.txt is moved over it, and the copy goes on: an add stopped after
// it numbered its record and before it appends it, a pass stopped right
// before its move, each commits nothing, says that data.txt was replaced,
// and leaves the moved copy and the file it read as they are. A pass whose
// write, sync, close or move of temp.txt fails removes temp.txt.
//
// The stops and faults come from tests/faults/fault_shim.c, preloaded into
// the program.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "faults/shim.h"
#include "support/program_texts.h"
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

std::string record_text(std::uint32_t number, std::uint32_t volume,
                        const std::string& name) {
  return std::to_string(number) + (number % 2 == 1 ? " 1 " : " 0 ") +
         std::to_string(10 + number % 990) + " " + std::to_string(volume) +
         "\n" + name + "\n<br/>\n";
}

std::string store_text() {
  std::string text;
  for (std::uint32_t k = 1; k <= kRecords; ++k) {
    text += record_text(k, 1000 + k, "Grade " + std::to_string(k) + " oil ");
  }
  return text;
}

// The store with records added by hand at its end.
std::string edited_text() {
  return store_text() + record_text(kRecords + 1, 10, "Hand edit 1") +
         record_text(kRecords + 2, 20, "Hand edit 2");
}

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

// `c` stopped right before the call `stop`; meanwhile the edited copy is
// moved over data.txt (as `mv edited.txt data.txt` does). It must refuse,
// with data.txt the moved copy as it was and the file it read unchanged.
void expect_refused_when_replaced_at(const change& c, const char* stop,
                                     const run_options& options) {
  SCOPED_TRACE(std::string(c.name) + ", data.txt replaced at " + stop);
  test_folder folder;
  write_file("data.txt", store_text());
  write_file(kCopy, edited_text());
  running_program program(c.input, options);
  ASSERT_TRUE(program.wait_for_stop(kHangBound))
      << "it never came to " << stop << ": " << program.output_so_far();
  // The file it read, kept open to be looked at once it is no longer named.
  const int read_file_fd = open("data.txt", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(read_file_fd, 0);
  ASSERT_EQ(rename(kCopy, "data.txt"), 0);
  program.resume();
  const run_result result = program.finish();

  EXPECT_EQ(as_compared(result.output), refused(c, kDataReplaced));
  EXPECT_TRUE(read_file("data.txt") == edited_text())
      << "the moved copy was changed";
  EXPECT_TRUE(bytes_of(read_file_fd) == store_text())
      << "the file it read was changed";
  close(read_file_fd);
  EXPECT_FALSE(file_exists("temp.txt"));
}

// Stopped after it numbered its record from the file it read, while it
// reads that file's end to append to it.
TEST_F(data_file_replaced, before_an_add_appends_adds_nothing) {
  expect_refused_when_replaced_at(
      kAdd, "pread data.txt 4096",
      options({"POL_STOCK_STOP_AT=pread data.txt 4096"}));
}

// Stopped with temp.txt written, right before it is synced and moved.
TEST_F(data_file_replaced, before_a_pass_moves_changes_nothing) {
  for (const change& pass : passes()) {
    expect_refused_when_replaced_at(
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
