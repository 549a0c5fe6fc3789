// What comes in while a copy waits for the store's lock: a copy of the
// program is caught waiting (the fault shim's record of its calls shows a
// try of the lock that another holder kept), the store is changed behind
// it, and then it goes on. A change that finds data.txt made read-only
// meanwhile leaves it alone; a list that found no lock file looks again
// once one has come, and never shows what a change that then fails wrote.
//
// The record, the faults and the stops come from tests/faults/fault_shim.c,
// preloaded into the program.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "faults/shim.h"
#include "support/held_lock.h"
#include "support/program_texts.h"
#include "support/record_text.h"
#include "support/run_program.h"
#include "support/test_folder.h"
#include "support/time_bounds.h"

namespace pol::testing {
namespace {

using namespace std::chrono_literals;

constexpr char kLockFile[] = "data.txt.lock";
constexpr unsigned kTimeLimitSeconds =
    static_cast<unsigned>(kHangBound.count());

// A try of the lock that found it taken, as the shim records it: the
// program is waiting for the lock from then on.
constexpr std::string_view kExclusiveTryRefused =
    " flock data.txt.lock ex|nb EAGAIN\n";
constexpr std::string_view kSharedTryRefused =
    " flock data.txt.lock sh|nb EAGAIN\n";

const std::string kStore =
    records_text({written_words(1, true, 45, 1000, "Diesel fuel "),
                  written_words(2, false, 120, 50, "Motor oil "),
                  written_words(3, true, 7, 300, "Kerosene ")});

// The options that run the program with the shim, its calls recorded in
// `log` (a path) and `faults` (POL_STOCK_FAULTS, empty: none) injected.
run_options shim_options(const std::string& preload, const std::string& log,
                         const std::string& faults = "") {
  run_options options;
  options.time_limit_seconds = kTimeLimitSeconds;
  options.environment = {"LD_PRELOAD=" + preload, "POL_STOCK_FAULT_LOG=" + log};
  if (!faults.empty()) {
    options.environment.push_back("POL_STOCK_FAULTS=" + faults);
  }
  return options;
}

// Waits until the shim's record `log` holds a line that ends in `call`, or
// `given_up()` is true, for up to kHangBound. True when the line came.
template <typename Predicate>
bool wait_for_call(const std::string& log, std::string_view call,
                   Predicate given_up) {
  const auto until = std::chrono::steady_clock::now() + kHangBound;
  while (std::chrono::steady_clock::now() < until) {
    if (read_file(log).value_or("").find(call) != std::string::npos) {
      return true;
    }
    if (given_up()) return false;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

// The number the shim gives the first call of the record `log` that is
// `call` ("open data.txt.lock", "fsync data.txt"), or nothing.
std::optional<std::size_t> first_call(const std::string& log,
                                      const std::string& call) {
  const std::string text = read_file(log).value_or("");
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const std::size_t blank = line.find(' ');
    if (blank != std::string::npos &&
        line.compare(blank + 1, call.size() + 1, call + " ") == 0) {
      return std::stoul(line.substr(0, blank));
    }
  }
  return std::nullopt;
}

class waiting_copy : public in_test_folder {
 protected:
  void SetUp() override {
    std::string why;
    const std::optional<std::string> list = preload_list(&why);
    if (!list) GTEST_SKIP() << why;
    preload_ = *list;
  }

  std::string log(const char* name) const {
    return folder_.path() + "/" + name;
  }

  std::string preload_;
};

// data.txt is made read-only (0444, which root may not write either) after
// the change has looked at it once, while the change waits for the lock.
// Once it has the lock, the change looks again, says that data.txt is
// read-only, and leaves it byte for byte, its mode as it is.
TEST_F(waiting_copy, data_made_read_only_while_a_change_waits_is_left_alone) {
  const std::string asked_number(kNumberPrompt);
  const struct {
    const char* what;
    std::string input;
    std::string asked;  // its output before it uses the store
    std::string_view refusal_end;
  } cases[] = {
      {"add volume", "5\n2\n7\n0\n",
       cat(kNumberPrompt, kAddVolumeHeader, "2\n", kAddVolumePrompt),
       kNothingChanged},
      {"subtract volume", "6\n2\n7\n0\n",
       cat(kNumberPrompt, kSubtractVolumeHeader, "2\n", kSubtractVolumePrompt),
       kNothingChanged},
      {"change", "3\n2\nBiodiesel\n46\n0\n",
       cat(kNumberPrompt, kChangeHeader, "2\n", kNewNamePrompt,
           kNewPricePrompt),
       kNothingChanged},
      {"delete", "4\n2\n0\n", asked_number, kNothingChanged},
      {"add", "1\n1\nPetrol\n50\n0\n", std::string(kAddDialogue), kNotAdded},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test_folder folder;
    write_file("data.txt", kStore);
    ASSERT_EQ(chmod("data.txt", 0644), 0);
    const std::string calls = folder.path() + "/calls.log";
    auto lock = std::make_unique<lock_held_by_test>(kLockFile);

    running_program change(c.input, shim_options(preload_, calls));
    ASSERT_TRUE(wait_for_call(calls, kExclusiveTryRefused,
                              [&] {
                                return change.output_so_far().find(kPause) !=
                                       std::string::npos;
                              }))
        << "the change never waited for the lock: " << change.output_so_far();
    ASSERT_EQ(chmod("data.txt", 0444), 0);
    lock->release();
    const run_result result = change.finish();

    EXPECT_EQ(result.output,
              cat(kMenu, c.asked, kDataReadOnly, c.refusal_end, kPause, kMenu));
    EXPECT_EQ(read_file("data.txt"), kStore);
    struct stat info {};
    ASSERT_EQ(stat("data.txt", &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0444u);
    EXPECT_FALSE(file_exists("temp.txt"));
  }
}

// A list finds no lock file and no data.txt (both are made by an add right
// after it looks: the shim makes those two opens of the list find
// nothing), then opens data.txt, which the add has made and written its
// record to; the add then fails to make it durable, removes data.txt and
// says that nothing was added. The list must not show the record: it looks
// for the lock file again before it shows anything, waits for the add, and
// shows the store as the add left it.
TEST_F(waiting_copy, list_that_found_no_lock_file_looks_again) {
  const std::string add_input = "1\n1\nPetrol\n50\n0\n";
  const std::string list_input = "2\n0\n";

  // Where the faults go, from a run of each on its own over no store.
  std::optional<std::size_t> add_sync;
  std::optional<std::size_t> list_lock_open;
  std::optional<std::size_t> list_data_open;
  {
    test_folder alone;
    const std::string calls = alone.path() + "/add.log";
    run_program(add_input, shim_options(preload_, calls));
    add_sync = first_call(calls, "fsync data.txt");
  }
  {
    test_folder alone;
    const std::string calls = alone.path() + "/list.log";
    run_program(list_input, shim_options(preload_, calls));
    list_lock_open = first_call(calls, "open data.txt.lock");
    list_data_open = first_call(calls, "open data.txt");
  }
  ASSERT_TRUE(add_sync && list_lock_open && list_data_open);
  ASSERT_LT(*list_lock_open, *list_data_open);

  run_options add_options = shim_options(preload_, log("add.log"),
                                         std::to_string(*add_sync) + ":EIO");
  add_options.environment.push_back("POL_STOCK_STOP_AT=fsync data.txt");
  running_program add(add_input, add_options);
  ASSERT_TRUE(add.wait_for_stop(kHangBound))
      << "the add never came to its sync: " << add.output_so_far();
  ASSERT_TRUE(read_file("data.txt").value_or("").find("Petrol") !=
              std::string::npos)
      << "the add has not written its record before its sync";

  running_program list(
      list_input,
      shim_options(preload_, log("list.log"),
                   std::to_string(*list_lock_open) + ":ENOENT," +
                       std::to_string(*list_data_open) + ":ENOENT"));
  // The list waits for the add's lock, or has ended without.
  wait_for_call(log("list.log"), kSharedTryRefused, [&] {
    return list.output_so_far().find(kPause) != std::string::npos;
  });
  add.resume();
  const run_result add_result = add.finish();
  const run_result list_result = list.finish();

  EXPECT_EQ(add_result.output, cat(kMenu, kAddDialogue, kDataUnwritable,
                                   kNotAdded, kPause, kMenu));
  EXPECT_FALSE(file_exists("data.txt"));
  EXPECT_EQ(list_result.output.find("Petrol"), std::string::npos)
      << "the list showed the record of an add that failed:\n"
      << list_result.output;
  // As a list shows the store that the add left.
  run_options plain;
  plain.time_limit_seconds = kTimeLimitSeconds;
  EXPECT_EQ(list_result.output, run_program(list_input, plain).output);
}

// As above, but the add that the list meets succeeds, its record written in
// two pieces, and it is stopped between them: the data.txt the list opened
// before it found the lock file (its look at data.txt's own lock found none)
// holds half a record. Once it has the lock, the list opens data.txt again
// and shows the whole store.
TEST_F(waiting_copy, list_that_met_a_half_written_add_shows_it_whole) {
  const std::string add_input = "1\n1\nPetrol\n50\n0\n";
  const std::string list_input = "2\n0\n";
  std::optional<std::size_t> add_write;
  std::optional<std::size_t> list_lock_open;
  std::optional<std::size_t> list_data_open;
  {
    test_folder alone;
    const std::string calls = alone.path() + "/add.log";
    run_program(add_input, shim_options(preload_, calls));
    add_write = first_call(calls, "write data.txt");
  }
  {
    test_folder alone;
    const std::string calls = alone.path() + "/list.log";
    run_program(list_input, shim_options(preload_, calls));
    list_lock_open = first_call(calls, "open data.txt.lock");
    list_data_open = first_call(calls, "open data.txt");
  }
  ASSERT_TRUE(add_write && list_lock_open && list_data_open);

  // The first write does half its work; the second, which writes the rest,
  // is where the add stops.
  run_options add_options = shim_options(preload_, log("add.log"),
                                         std::to_string(*add_write) + ":short");
  add_options.environment.push_back("POL_STOCK_STOP_AT_CALL=" +
                                    std::to_string(*add_write + 1));
  running_program add(add_input, add_options);
  ASSERT_TRUE(add.wait_for_stop(kHangBound))
      << "the add never came to its second write: " << add.output_so_far();

  running_program list(
      list_input,
      shim_options(preload_, log("list.log"),
                   std::to_string(*list_lock_open) + ":ENOENT," +
                       std::to_string(*list_data_open) + ":ENOENT"));
  wait_for_call(log("list.log"), kSharedTryRefused, [&] {
    return list.output_so_far().find(kPause) != std::string::npos;
  });
  add.resume();
  EXPECT_EQ(add.finish().output, cat(kMenu, kAddDialogue, kMenu));
  const run_result list_result = list.finish();

  run_options plain;
  plain.time_limit_seconds = kTimeLimitSeconds;
  const run_result whole = run_program(list_input, plain);
  ASSERT_NE(whole.output.find("Petrol"), std::string::npos);
  EXPECT_EQ(list_result.output, whole.output)
      << "the list did not show the store the add made";
}

// Two lists side by side, each in a folder of its own where data.txt's own
// lock is held for longer than a list waits (as by a change that lost the
// lock file). In one the lock file is held as long; in the other it is let
// go after kLockFilePart. The list's whole wait holds for both locks
// together: the second list gives up when the first does, not kLockFilePart
// later.
TEST_F(waiting_copy, list_waits_no_longer_for_both_locks_than_for_one) {
  constexpr auto kLockFilePart = 6s;
  const std::string list_input = "2\n0\n";
  const std::string refused =
      cat(kMenu, kDataInUse, kNoneListed, kPause, kMenu);
  run_options options;
  options.time_limit_seconds = kTimeLimitSeconds;

  test_folder held_throughout;
  write_file("data.txt", kStore);
  lock_held_by_test lock_file_a(held_throughout.path() + "/" + kLockFile);
  lock_held_by_test data_file_a(held_throughout.path() + "/data.txt");
  const auto start = std::chrono::steady_clock::now();
  running_program a(list_input, options);
  test_folder let_go;
  write_file("data.txt", kStore);
  auto lock_file_b =
      std::make_unique<lock_held_by_test>(let_go.path() + "/" + kLockFile);
  lock_held_by_test data_file_b(let_go.path() + "/data.txt");
  running_program b(list_input, options);

  std::optional<std::chrono::steady_clock::time_point> a_ended;
  std::optional<std::chrono::steady_clock::time_point> b_ended;
  const auto until = start + kHangBound;
  while ((!a_ended || !b_ended) && std::chrono::steady_clock::now() < until) {
    const auto now = std::chrono::steady_clock::now();
    if (lock_file_b && now - start >= kLockFilePart) lock_file_b.reset();
    if (!a_ended && a.output_so_far().find(kPause) != std::string::npos) {
      a_ended = now;
    }
    if (!b_ended && b.output_so_far().find(kPause) != std::string::npos) {
      b_ended = now;
    }
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(a.finish().output, refused);
  EXPECT_EQ(b.finish().output, refused);
  ASSERT_TRUE(a_ended && b_ended);
  EXPECT_LT(*b_ended - *a_ended, kLockFilePart / 2)
      << "the list with the lock file let go waited "
      << std::chrono::duration_cast<std::chrono::milliseconds>(*b_ended -
                                                               *a_ended)
             .count()
      << " ms longer";
}

}  // namespace
}  // namespace pol::testing
