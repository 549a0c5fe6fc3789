// The store's lock file removed, renamed or replaced while a copy holds the
// lock: the copy is stopped (SIGSTOP, by the fault shim at a known step of
// its change), the lock file is changed, another copy makes its own change
// (or is stopped too), and then both go on. The copy that lost the lock
// commits nothing and says so; the other's change is kept; nothing is lost,
// and nothing is told falsely. Also a copy killed while it holds the lock.
//
// The stops come from tests/faults/fault_shim.c (POL_STOCK_STOP_AT),
// preloaded into the program.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "faults/shim.h"
#include "support/program_texts.h"
#include "support/record_text.h"
#include "support/run_program.h"
#include "support/test_folder.h"
#include "support/time_bounds.h"

namespace pol::testing {
namespace {

using namespace std::chrono_literals;

constexpr char kLockFile[] = "data.txt.lock";
// Long enough for a pass to write temp.txt in several pieces.
constexpr std::uint32_t kRecords = 12000;
// How long a step may take before it counts as hanging.
constexpr auto kStepLimit = kHangBound;
constexpr unsigned kTimeLimitSeconds =
    static_cast<unsigned>(kHangBound.count());

// ---------------------------------------------------------------------------
// The store and what the commands make of it.

struct record {
  std::uint32_t number;
  bool is_fuel;
  std::uint32_t price;
  std::uint32_t volume;
  std::string name;  // as it stands in data.txt
};

std::vector<record> initial_records() {
  std::vector<record> records;
  for (std::uint32_t k = 1; k <= kRecords; ++k) {
    records.push_back({k, k % 2 == 1, 10 + k % 990, 1000 + k % 5000,
                       "Grade " + std::to_string(k) + " oil "});
  }
  return records;
}

std::string store_text(const std::vector<record>& records) {
  std::string text;
  for (const record& r : records) {
    text += record_text(
        written_words(r.number, r.is_fuel, r.price, r.volume, r.name));
  }
  return text;
}

// One command: its input, its whole output when done and when it finds
// the store in use, and what it does to the records.
struct command {
  const char* name;
  std::string input;
  std::string asked;  // its output before it uses the store
  std::string done;
  std::string in_use;
  void (*apply)(std::vector<record>*);
};

command add_volume_to_100() {
  const std::string asked =
      cat(kNumberPrompt, kAddVolumeHeader, "100\n", kAddVolumePrompt);
  return {"add volume to 100",
          "5\n100\n7\n0\n",
          cat(kMenu, asked),
          cat(kMenu, asked, kVolumeAdded, kPause, kMenu),
          cat(kMenu, asked, kDataInUse, kNothingChanged, kPause, kMenu),
          [](std::vector<record>* r) { (*r)[99].volume += 7; }};
}

command change_200() {
  const std::string asked = cat(kNumberPrompt, kChangeHeader, "200\n",
                                kNewNamePrompt, kNewPricePrompt);
  return {"change 200",
          "3\n200\nBiodiesel\n46\n0\n",
          cat(kMenu, asked),
          cat(kMenu, asked, kChanged, kPause, kMenu),
          cat(kMenu, asked, kDataInUse, kNothingChanged, kPause, kMenu),
          [](std::vector<record>* r) {
            (*r)[199].name = "Biodiesel";
            (*r)[199].price = 46;
          }};
}

command delete_300() {
  const std::string asked(kNumberPrompt);
  return {"delete 300",
          "4\n300\n0\n",
          cat(kMenu, asked),
          cat(kMenu, asked, kDeleted, kPause, kMenu),
          cat(kMenu, asked, kDataInUse, kNothingChanged, kPause, kMenu),
          [](std::vector<record>* r) { r->erase(r->begin() + 299); }};
}

// Adds `name` (its fuel flag that of the number it gets), price 50.
command add(const char* name, void (*apply)(std::vector<record>*)) {
  return {name,
          std::string("1\n") + ((kRecords + 1) % 2 == 1 ? "1" : "0") + "\n" +
              name + "\n50\n0\n",
          cat(kMenu, kAddDialogue),
          cat(kMenu, kAddDialogue, kMenu),
          cat(kMenu, kAddDialogue, kDataInUse, kNotAdded, kPause, kMenu),
          apply};
}

command add_petrol() {
  return add("Petrol", [](std::vector<record>* r) {
    r->push_back({kRecords + 1, (kRecords + 1) % 2 == 1, 50, 0, "Petrol"});
  });
}

command add_kerosene() {
  return add("Kerosene", [](std::vector<record>* r) {
    r->push_back({kRecords + 1, (kRecords + 1) % 2 == 1, 50, 0, "Kerosene"});
  });
}

// ---------------------------------------------------------------------------
// What happens to the lock file while the first copy is stopped.

enum class lock_change { removed, renamed, replaced };

void change_lock_file(lock_change change) {
  switch (change) {
    case lock_change::removed:
      ASSERT_EQ(unlink(kLockFile), 0);
      break;
    case lock_change::renamed:
      ASSERT_EQ(rename(kLockFile, "data.txt.lock.old"), 0);
      break;
    case lock_change::replaced:
      write_file("data.txt.lock.new", "");
      ASSERT_EQ(rename("data.txt.lock.new", kLockFile), 0);
      break;
  }
}

// Steps of a change at which the shim stops a copy, the lock held.
constexpr char kFirstWriteOfTemp[] = "write temp.txt";
constexpr char kSyncOfTemp[] = "fsync temp.txt";  // right before the move
constexpr char kOpenForAppending[] = "open data.txt append";

// Before a copy asks for the lock.
constexpr char kOpenOfTheLockFile[] = "open data.txt.lock";
// Between the lock file's open and the lock's grant: the lock then taken is
// on a file that no longer has the name.
constexpr char kLockOfTheLockFile[] = "flock data.txt.lock ex";

// What a second copy does while the first is stopped with the lock it lost.
enum class second_copy {
  none,
  // Runs at once; it may not change the store before the first has gone on.
  goes_on,
  // Is stopped too, before it asks for the lock; then both go on at once.
  stopped_too,
  // Runs while the first stays stopped for its whole wait.
  outwaited,
};

struct loss_case {
  const char* name;
  lock_change change;
  command first;  // stopped at `first_stop`
  const char* first_stop;
  second_copy how;
  std::optional<command> second;
};

std::vector<loss_case> loss_cases() {
  return {
      {"removed_before_a_move", lock_change::removed, add_volume_to_100(),
       kSyncOfTemp, second_copy::goes_on, change_200()},
      {"removed_before_a_move_with_no_other_copy", lock_change::removed,
       add_volume_to_100(), kSyncOfTemp, second_copy::none, std::nullopt},
      {"renamed_while_temp_is_written_both_go_on", lock_change::renamed,
       delete_300(), kFirstWriteOfTemp, second_copy::stopped_too,
       add_volume_to_100()},
      {"replaced_before_a_move_both_go_on", lock_change::replaced, change_200(),
       kSyncOfTemp, second_copy::stopped_too, delete_300()},
      {"replaced_before_an_append", lock_change::replaced, add_petrol(),
       kOpenForAppending, second_copy::goes_on, add_kerosene()},
      {"removed_before_an_append_both_go_on", lock_change::removed,
       add_petrol(), kOpenForAppending, second_copy::stopped_too,
       add_kerosene()},
      {"renamed_before_an_append_a_pass_goes_on", lock_change::renamed,
       add_petrol(), kOpenForAppending, second_copy::goes_on, delete_300()},
      {"removed_while_temp_is_written_an_add_goes_on", lock_change::removed,
       change_200(), kFirstWriteOfTemp, second_copy::goes_on, add_kerosene()},
      {"removed_under_a_copy_that_stays_stopped", lock_change::removed,
       add_volume_to_100(), kSyncOfTemp, second_copy::outwaited, change_200()},
      {"replaced_between_its_open_and_the_grant_before_a_pass",
       lock_change::replaced, add_volume_to_100(), kLockOfTheLockFile,
       second_copy::goes_on, change_200()},
      {"removed_between_its_open_and_the_grant_before_an_add",
       lock_change::removed, add_petrol(), kLockOfTheLockFile,
       second_copy::goes_on, add_kerosene()},
  };
}

void PrintTo(const loss_case& c, std::ostream* out) { *out << c.name; }

class lock_loss : public ::testing::TestWithParam<loss_case> {
 protected:
  void SetUp() override {
    std::string why;
    const std::optional<std::string> list = preload_list(&why);
    if (!list) GTEST_SKIP() << why;
    preload_ = *list;
  }

  // The program with `input`, to be stopped at `stop` (none: not stopped).
  std::unique_ptr<running_program> start(const std::string& input,
                                         const char* stop) const {
    run_options options;
    options.time_limit_seconds = kTimeLimitSeconds;
    options.environment = {"LD_PRELOAD=" + preload_};
    if (stop != nullptr) {
      options.environment.push_back(std::string("POL_STOCK_STOP_AT=") + stop);
    }
    return std::make_unique<running_program>(input, options);
  }

  std::string preload_;
};

// The lock file changes under a copy stopped at a step of its change, and
// another copy comes: the stopped one, once it goes on, commits nothing and
// says so; the other keeps out of the store until then (it waits on
// data.txt itself), and does its change; nothing else reaches data.txt.
TEST_P(lock_loss, the_copy_that_lost_the_lock_commits_nothing) {
  const loss_case& c = GetParam();
  test_folder folder;
  const std::vector<record> before = initial_records();
  write_file("data.txt", store_text(before));

  std::unique_ptr<running_program> first = start(c.first.input, c.first_stop);
  ASSERT_TRUE(first->wait_for_stop(kStepLimit))
      << "the first copy never came to " << c.first_stop << ": "
      << first->output_so_far();
  change_lock_file(c.change);

  std::vector<record> expected = before;
  std::optional<run_result> second_result;
  std::unique_ptr<running_program> second;
  switch (c.how) {
    case second_copy::none:
      break;
    case second_copy::goes_on:
      second = start(c.second->input, nullptr);
      // Its dialogue is done, and it is at the store.
      ASSERT_TRUE(second->wait_for_output(c.second->asked, kStepLimit));
      std::this_thread::sleep_for(200ms);
      c.second->apply(&expected);
      break;
    case second_copy::stopped_too:
      second = start(c.second->input, kOpenOfTheLockFile);
      ASSERT_TRUE(second->wait_for_stop(kStepLimit))
          << "the second copy never came to the lock: "
          << second->output_so_far();
      c.second->apply(&expected);
      break;
    case second_copy::outwaited:
      second_result = start(c.second->input, nullptr)->finish();
      EXPECT_EQ(second_result->output, c.second->in_use);
      break;
  }
  first->resume();
  if (second) second->resume();
  const run_result first_result = first->finish();
  if (second) second_result = second->finish();

  EXPECT_EQ(first_result.output, c.first.in_use);
  if (second) {
    EXPECT_EQ(second_result->output, c.second->done);
  }
  EXPECT_TRUE(read_file("data.txt") == store_text(expected))
      << "data.txt holds "
      << (second ? std::string("not just the second copy's change")
                 : std::string("a change"));
}

INSTANTIATE_TEST_SUITE_P(lock_file, lock_loss,
                         ::testing::ValuesIn(loss_cases()),
                         [](const ::testing::TestParamInfo<loss_case>& info) {
                           return std::string(info.param.name);
                         });

// In a folder without data.txt, the add that takes the lock first makes
// data.txt. Copy A took the lock and is stopped; data.txt.lock is taken
// from under it.
class lock_lost_with_no_data_file : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    const std::optional<std::string> list = preload_list(&why);
    if (!list) GTEST_SKIP() << why;
    preload_ = *list;
  }

  run_options options(std::vector<std::string> settings) const {
    run_options o;
    o.time_limit_seconds = kTimeLimitSeconds;
    o.environment = {"LD_PRELOAD=" + preload_};
    o.environment.insert(o.environment.end(), settings.begin(), settings.end());
    return o;
  }

  std::string preload_;
  test_folder folder_;
};

// Whether the process `pid` has ended; it is not waited for.
bool has_ended(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info,
                WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

// The one record of each name, numbered as `numbers` says, in data.txt.
std::string records_numbered(const std::vector<std::uint32_t>& numbers,
                             const std::vector<std::string>& names) {
  std::vector<record> records;
  for (std::size_t k = 0; k < numbers.size(); ++k) {
    records.push_back({numbers[k], true, 50, 0, names[k]});
  }
  return store_text(records);
}

// The number of the first call on data.txt after the lock file was locked
// exclusively, in the shim's record `log`; 0 when there is none.
std::size_t first_data_call_under_the_lock(const std::string& log) {
  std::istringstream lines(read_file(log).value_or(""));
  std::string line;
  bool locked = false;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::size_t number = 0;
    std::string call;
    std::string file;
    std::string detail;
    std::string result;
    if (!(words >> number >> call >> file >> detail >> result)) continue;
    if (locked && file == "data.txt") return number;
    locked = locked || (call == "flock" && file == kLockFile &&
                        detail.rfind("ex", 0) == 0 && result == "0");
  }
  return 0;
}

// A is stopped right after it took the lock, at its first look at data.txt
// then, before it may make data.txt. A copy that lost the lock makes
// nothing, not even an empty data.txt that the copy now holding the lock
// would take for another's; that copy's add goes through.
TEST_F(lock_lost_with_no_data_file, before_the_add_made_it_nothing_is_made) {
  const std::string log = folder_.path() + "/calls-of-a";
  {
    test_folder recorded;
    run_program("1\n1\nPetrol\n50\n0\n",
                options({"POL_STOCK_FAULT_LOG=" + log}));
  }
  const std::size_t stop = first_data_call_under_the_lock(log);
  ASSERT_GT(stop, 0u) << "no call on data.txt under the lock";
  running_program a(
      "1\n1\nPetrol\n50\n0\n",
      options({"POL_STOCK_STOP_AT_CALL=" + std::to_string(stop)}));
  ASSERT_TRUE(a.wait_for_stop(kStepLimit)) << a.output_so_far();
  ASSERT_EQ(unlink(kLockFile), 0);
  a.resume();
  EXPECT_EQ(a.finish().output,
            cat(kMenu, kAddDialogue, kDataInUse, kNotAdded, kPause, kMenu));
  EXPECT_FALSE(file_exists("data.txt"))
      << "the copy that lost the lock made it";

  const run_result b = run_program("1\n1\nKerosene\n50\n0\n", options({}));
  EXPECT_EQ(b.output, cat(kMenu, kAddDialogue, kMenu));
  EXPECT_TRUE(read_file("data.txt") == records_numbered({1}, {"Kerosene"}));
}

// A made data.txt and is stopped right at its write. B, which takes the
// new lock, finds a data.txt that A is still writing: it waits for A, and
// numbers its record after A's.
TEST_F(lock_lost_with_no_data_file, after_the_add_made_it_no_number_is_twice) {
  running_program a("1\n1\nPetrol\n50\n0\n",
                    options({"POL_STOCK_STOP_AT=write data.txt"}));
  ASSERT_TRUE(a.wait_for_stop(kStepLimit)) << a.output_so_far();
  ASSERT_EQ(unlink(kLockFile), 0);
  const std::string log = folder_.path() + "/calls-of-b";
  running_program b("1\n1\nKerosene\n50\n0\n",
                    options({"POL_STOCK_FAULT_LOG=" + log}));
  // B waits on data.txt itself, or has ended: a B that ended did not wait.
  const auto until = std::chrono::steady_clock::now() + kStepLimit;
  while (read_file(log).value_or("").find(" flock data.txt ex|nb EAGAIN\n") ==
             std::string::npos &&
         !has_ended(b.pid()) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(5ms);
  }
  a.resume();
  EXPECT_EQ(a.finish().output, cat(kMenu, kAddDialogue, kMenu));
  EXPECT_EQ(b.finish().output, cat(kMenu, kAddDialogue, kMenu));
  EXPECT_TRUE(read_file("data.txt") ==
              records_numbered({1, 2}, {"Petrol", "Kerosene"}))
      << "data.txt holds " << read_file("data.txt").value_or("nothing");
}

// A copy killed while it holds the lock in the middle of a pass: the system
// lets go of the lock, and the next copy works at once over what it left,
// a half-written temp.txt included.
TEST(lock_file_holder, killed_while_it_holds_the_lock_keeps_nobody_out) {
  std::string why;
  const std::optional<std::string> preload = preload_list(&why);
  if (!preload) GTEST_SKIP() << why;
  const struct {
    command killed;
    const char* stop;
    command next;
  } cases[] = {
      {delete_300(), kFirstWriteOfTemp, change_200()},
      {add_volume_to_100(), kSyncOfTemp, add_petrol()},
      {add_petrol(), kOpenForAppending, delete_300()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.killed.name) + " killed, then " + c.next.name);
    test_folder folder;
    std::vector<record> expected = initial_records();
    write_file("data.txt", store_text(expected));
    run_options options;
    options.time_limit_seconds = kTimeLimitSeconds;
    options.environment = {"LD_PRELOAD=" + *preload,
                           std::string("POL_STOCK_STOP_AT=") + c.stop};
    running_program killed(c.killed.input, options);
    ASSERT_TRUE(killed.wait_for_stop(kStepLimit));
    killed.kill_and_wait(SIGKILL);

    run_options plain;
    plain.time_limit_seconds = kTimeLimitSeconds;
    EXPECT_EQ(run_program(c.next.input, plain).output, c.next.done);
    c.next.apply(&expected);
    EXPECT_TRUE(read_file("data.txt") == store_text(expected))
        << "data.txt does not hold exactly the next copy's change";
    // A pass makes temp.txt anew and moves it away; an add leaves what the
    // killed copy left.
    if (c.next.input[0] != '1') {
      EXPECT_FALSE(file_exists("temp.txt"));
    }
  }
}

}  // namespace
}  // namespace pol::testing
