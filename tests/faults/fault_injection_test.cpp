// The built program with a fault injected at each of its calls on the
// store's files in turn. Each command is first run once with the calls
// recorded; then, for every recorded call and every error the system can
// give there, the command is run again with just that call failing (of a
// run of like calls, the first two and the last), and then again with a
// second fault at each call that handles the first. After each run
// data.txt holds exactly its old bytes or exactly its new ones, the
// operator was told which, the program ended by itself with status 0, and
// temp.txt holds no copy of the store. A fault that the system only asks to
// retry (an interrupted call, a short read or write) changes nothing of the
// outcome. The recorded calls also show the order in which a change is made
// durable.
//
// The faults come from tests/faults/fault_shim.c, preloaded into the
// program.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <map>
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

// ---------------------------------------------------------------------------
// The recorded calls.

// One call of the program on a store file, as the shim wrote it down.
struct store_call {
  std::string what;    // open, read, write, fsync, close, rename, ...
  std::string file;    // data.txt, temp.txt, data.txt.lock, "." or from>to
  std::string detail;  // a byte count, the flags of an open or a lock, "-"
  std::string result;  // the return value, or the error's name
  bool injected = false;

  bool is(std::string_view call, std::string_view on) const {
    return what == call && file == on;
  }
  bool is_sync_of(std::string_view on) const {
    return (what == "fsync" || what == "fdatasync") && file == on;
  }
  // The same call on the same file with the same result, whatever its size.
  bool is_like(const store_call& other) const {
    return what == other.what && file == other.file && result == other.result;
  }
  std::string describe() const {
    return what + " " + file + " " + detail + " -> " + result;
  }
};

// The words of `line`, parted by blanks.
std::vector<std::string> words_of(std::string_view line) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t end = std::min(line.find(' ', at), line.size());
    if (end > at) words.emplace_back(line.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

// The calls in the shim's log `log`, in order.
std::vector<store_call> read_calls(const std::string& log) {
  std::vector<store_call> calls;
  const std::string text = read_file(log).value_or("");
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = std::string_view(text).substr(at, end - at);
    at = end + 1;
    const std::vector<std::string> words = words_of(line);
    const std::string number = std::to_string(calls.size() + 1);
    if (words.size() < 5 || words[0] != number ||
        (words.size() == 6 && words[5] != "injected") || words.size() > 6) {
      ADD_FAILURE() << "line " << number << " of the shim's log: " << line;
      break;
    }
    calls.push_back(
        {words[1], words[2], words[3], words[4], words.size() == 6});
  }
  return calls;
}

// ---------------------------------------------------------------------------
// The faults.

enum class fault_kind {
  retry,    // the system asks the caller to try again: nothing may change
  failure,  // a real failure: old or new bytes, and the operator told which
};

struct fault {
  std::string error;  // as the shim names it; "short" for half the work
  fault_kind kind;
};

// Every fault that the system can give at `call`.
std::vector<fault> faults_at(const store_call& call) {
  const auto failures = [](std::initializer_list<const char*> errors) {
    std::vector<fault> faults;
    for (const char* error : errors) {
      faults.push_back({error, fault_kind::failure});
    }
    return faults;
  };
  const auto with = [](std::vector<fault> faults, const char* error,
                       fault_kind kind) {
    faults.push_back({error, kind});
    return faults;
  };
  const auto with_short = [&](std::vector<fault> faults) {
    // Half of a single byte is none: no short transfer of one byte.
    if (call.detail != "0" && call.detail != "1") {
      faults = with(faults, "short", fault_kind::retry);
    }
    return faults;
  };
  const std::string& what = call.what;
  if (what == "open") {
    std::vector<fault> faults = failures({"EIO", "EACCES", "EMFILE"});
    if (call.detail.find("creat") != std::string::npos) {
      faults = with(faults, "ENOSPC", fault_kind::failure);
      faults = with(faults, "EDQUOT", fault_kind::failure);
    }
    return with(faults, "EINTR", fault_kind::retry);
  }
  if (what == "read" || what == "pread") {
    return with_short(with(failures({"EIO"}), "EINTR", fault_kind::retry));
  }
  if (what == "write" || what == "pwrite") {
    return with_short(with(failures({"EIO", "ENOSPC", "EDQUOT", "EFBIG"}),
                           "EINTR", fault_kind::retry));
  }
  if (what == "ftruncate") {
    return with(failures({"EIO", "EPERM"}), "EINTR", fault_kind::retry);
  }
  if (what == "fsync" || what == "fdatasync") {
    return with(failures({"EIO", "ENOSPC", "EDQUOT"}), "EINTR",
                fault_kind::retry);
  }
  if (what == "close") {
    // Linux lets go of the descriptor whatever close reports, and an
    // interrupted close has done its work.
    return with(failures({"EIO", "ENOSPC", "EDQUOT"}), "EINTR",
                fault_kind::retry);
  }
  if (what == "rename") {
    return failures(
        {"EIO", "EBUSY", "EXDEV", "EACCES", "EPERM", "ENOSPC", "EROFS"});
  }
  if (what == "unlink" || what == "remove") {
    return failures({"EIO", "EBUSY", "EACCES", "EPERM"});
  }
  if (what == "flock") {
    std::vector<fault> faults = failures({"ENOLCK"});
    if (call.detail.find("nb") != std::string::npos) {
      // Another copy holds the lock for a moment.
      return with(faults, "EAGAIN", fault_kind::retry);
    }
    return with(faults, "EINTR", fault_kind::retry);
  }
  if (what == "fchmod" || what == "fchown") return failures({"EIO", "EPERM"});
  if (what == "lstat" || what == "stat" || what == "fstatat") {
    return failures({"EIO", "EACCES"});
  }
  return failures({"EIO"});
}

// ---------------------------------------------------------------------------
// Running the program with the shim.

struct injection {
  std::size_t call;  // 1 for the first recorded call
  std::string error;
};

// What a run left: its output and the two files.
struct outcome {
  run_result result;
  std::vector<store_call> calls;
  std::optional<std::string> data;  // nothing: no data.txt
  std::optional<std::string> temp;  // nothing: no temp.txt
};

// A command that takes longer than this hangs.
constexpr unsigned kTimeLimitSeconds =
    static_cast<unsigned>(kHangBound.count());

// Runs the program in the current folder with `input` and the shim
// preloaded from `preload`, with `faults` injected.
outcome run_with_shim(const std::string& preload, std::string_view input,
                      const std::vector<injection>& faults) {
  std::string log = (temporary_root() / "pol-stock-calls-XXXXXX").string();
  const int made = mkstemp(log.data());
  if (made < 0) {
    ADD_FAILURE() << "cannot make a log for the shim";
    return {};
  }
  close(made);
  run_options options;
  options.time_limit_seconds = kTimeLimitSeconds;
  options.environment = {"LD_PRELOAD=" + preload, "POL_STOCK_FAULT_LOG=" + log};
  std::string settings;
  for (const injection& fault : faults) {
    if (!settings.empty()) settings += ",";
    settings += std::to_string(fault.call) + ":" + fault.error;
  }
  options.environment.push_back("POL_STOCK_FAULTS=" + settings);
  outcome run;
  run.result = run_program(input, options);
  run.calls = read_calls(log);
  unlink(log.c_str());
  run.data = read_file("data.txt");
  run.temp = read_file("temp.txt");
  return run;
}

// ---------------------------------------------------------------------------
// The store and the commands.

constexpr std::uint32_t kRecords = 15000;
// In the second half of the file, so that a pass has written a first piece
// of temp.txt before it meets the record.
constexpr std::uint32_t kTarget = 10000;
constexpr std::uint32_t kVolumeStep = 7;

// One record as the program writes it. Every volume has four digits and
// keeps them through kVolumeStep liters either way.
std::string numbered_record(std::uint32_t number, std::uint32_t price,
                            std::uint32_t volume, const std::string& name) {
  return record_text(
      written_words(number, number % 2 == 1, price, volume, name));
}

std::uint32_t price_of(std::uint32_t number) { return 10 + number % 990; }
std::uint32_t volume_of(std::uint32_t number) { return 1000 + number % 5000; }
std::string name_of(std::uint32_t number) {
  return "Grade " + std::to_string(number) + " oil ";
}

// The store with record kTarget given as `target` (empty: left out).
std::string store_with(const std::string& target) {
  std::string text;
  for (std::uint32_t k = 1; k <= kRecords; ++k) {
    text += k == kTarget
                ? target
                : numbered_record(k, price_of(k), volume_of(k), name_of(k));
  }
  return text;
}

std::string original_store() {
  return store_with(numbered_record(kTarget, price_of(kTarget),
                                    volume_of(kTarget), name_of(kTarget)));
}

// The end-of-file mark that old DOS editors leave as a file's last byte.
constexpr char kEndOfFileMark = '\x1A';

// Left over from an earlier pass: every pass must let go of it unread.
const std::string kStaleTemp =
    record_text(written_words(9, true, 1, 1, "Stale "));

// The texts that say why a command changed nothing, each followed by what
// was not done.
constexpr std::string_view kFailureReasons[] = {
    kDataUnreadable,  kDataUnwritable, kTempUnwritable,
    kDataNotReplaced, kDataInUse,      kLockUnusable};

struct command_case {
  const char* name;
  std::string input;
  std::optional<std::string> data_before;  // nothing: no data.txt
  std::string data_after;
  // The output up to the command's closing message.
  std::string dialogue;
  // The closing message of a command that did its work; the add has none.
  std::string_view done;
  // What follows the reason when nothing was done.
  std::string_view not_done;
  bool is_pass;
  // The command makes data.txt, so the folder must be synced too.
  bool creates_data_file = false;

  std::string success_output() const {
    if (!is_pass) return cat(kMenu, dialogue, kMenu);
    return cat(kMenu, dialogue, done, kPause, kMenu);
  }
  std::string failure_output(std::string_view reason) const {
    return failure_output(reason, not_done);
  }
  std::string failure_output(std::string_view reason,
                             std::string_view ending) const {
    return cat(kMenu, dialogue, reason, ending, kPause, kMenu);
  }
};

// Failure messages name the case rather than dump its bytes.
void PrintTo(const command_case& c, std::ostream* out) { *out << c.name; }

std::string record_header(std::string_view title) {
  return cat(kNumberPrompt, title, std::to_string(kTarget), "\n");
}

std::vector<command_case> command_cases() {
  const std::string target = std::to_string(kTarget);
  const std::string before = original_store();
  const std::string added = numbered_record(kRecords + 1, 50, 0, "Petrol");
  // The fuel flag that record_text gives the new record's number.
  const std::string add_input =
      std::string((kRecords + 1) % 2 == 1 ? "1" : "0") + "\nPetrol\n50\n0\n";
  return {
      {"add", "1\n" + add_input, before, before + added,
       std::string(kAddDialogue), "", kNotAdded, false},
      // The record takes the place of the end-of-file mark; cut back, the
      // store has its mark again.
      {"add_to_a_store_with_the_end_of_file_mark", "1\n" + add_input,
       before + kEndOfFileMark, before + added, std::string(kAddDialogue), "",
       kNotAdded, false},
      {"add_to_a_missing_store", "1\n1\nPetrol\n50\n0\n", std::nullopt,
       numbered_record(1, 50, 0, "Petrol"), std::string(kAddDialogue), "",
       kNotAdded, false, true},
      {"change", "3\n" + target + "\nBiodiesel\n46\n0\n", before,
       store_with(
           numbered_record(kTarget, 46, volume_of(kTarget), "Biodiesel")),
       cat(record_header(kChangeHeader), kNewNamePrompt, kNewPricePrompt),
       kChanged, kNothingChanged, true},
      {"delete", "4\n" + target + "\n0\n", before, store_with(""),
       std::string(kNumberPrompt), kDeleted, kNothingChanged, true},
      {"add_volume", "5\n" + target + "\n7\n0\n", before,
       store_with(numbered_record(kTarget, price_of(kTarget),
                                  volume_of(kTarget) + kVolumeStep,
                                  name_of(kTarget))),
       cat(record_header(kAddVolumeHeader), kAddVolumePrompt), kVolumeAdded,
       kNothingChanged, true},
      {"subtract_volume", "6\n" + target + "\n7\n0\n", before,
       store_with(numbered_record(kTarget, price_of(kTarget),
                                  volume_of(kTarget) - kVolumeStep,
                                  name_of(kTarget))),
       cat(record_header(kSubtractVolumeHeader), kSubtractVolumePrompt),
       kVolumeSubtracted, kNothingChanged, true},
  };
}

// Puts the store as the case finds it into the current folder.
void set_up_store(const command_case& c) {
  if (c.data_before) write_file("data.txt", *c.data_before);
  if (c.is_pass) write_file("temp.txt", kStaleTemp);
}

// True when one of `faults` hit the sync or the close of what the command
// wrote (temp.txt for a pass, data.txt for an add) after it was written:
// those bytes may not be on the device, so they must not become the store.
bool unsure_copy(const command_case& c, const std::vector<injection>& faults,
                 const std::vector<store_call>& calls) {
  const std::string written = c.is_pass ? "temp.txt" : "data.txt";
  const auto first_write = std::find_if(
      calls.begin(), calls.end(),
      [&](const store_call& call) { return call.is("write", written); });
  for (const injection& fault : faults) {
    const auto hit = calls.begin() + static_cast<long>(fault.call) - 1;
    if (hit > first_write && hit->file == written &&
        (hit->is_sync_of(written) ||
         (hit->what == "close" && hit->detail != "rdonly")) &&
        fault.error != "EINTR") {
      return true;
    }
  }
  return false;
}

// What the runs of one command came to.
struct tally {
  int runs = 0;
  int faults_injected = 0;
  int neither_old_nor_new = 0;
  int told_falsely = 0;
  // Adds that could not take their record out of data.txt again, and said
  // so.
  int in_doubt = 0;
  int ended_abnormally = 0;
};

// True when a fault of `faults` hit what an add does to take its record out
// of data.txt again: opening it anew (the open, and the look at what it
// opened), or cutting it back.
bool cut_back_failed(const command_case& c,
                     const std::vector<injection>& faults,
                     const std::vector<store_call>& calls) {
  if (c.is_pass || faults.size() < 2) return false;
  const auto first_write = std::find_if(
      calls.begin(), calls.end(),
      [](const store_call& call) { return call.is("write", "data.txt"); });
  return std::any_of(faults.begin() + 1, faults.end(), [&](const injection& f) {
    const auto hit = calls.begin() + static_cast<long>(f.call) - 1;
    return hit > first_write && hit->file == "data.txt" &&
           (hit->what == "ftruncate" || hit->what == "open" ||
            hit->what == "openat" || hit->what == "fstat");
  });
}

// Checks a run with `faults` injected. `reference` is the run without the
// last of them, which is of `last_kind`; the run must have taken the same
// path as it up to that call.
void check_run(const command_case& c, const std::vector<injection>& faults,
               fault_kind last_kind, const outcome& reference,
               const outcome& run, tally* counts) {
  ++counts->runs;
  const std::size_t last = faults.back().call;
  ASSERT_GE(run.calls.size(), last) << "the program stopped before the call";
  for (std::size_t k = 0; k < last; ++k) {
    ASSERT_TRUE(
        run.calls[k].is(reference.calls[k].what, reference.calls[k].file))
        << "call " << k + 1 << " differs from the run without the fault: "
        << run.calls[k].describe() << " instead of "
        << reference.calls[k].describe();
  }
  for (const injection& fault : faults) {
    ASSERT_TRUE(run.calls[fault.call - 1].injected)
        << "no fault was injected at call " << fault.call;
    ++counts->faults_injected;
  }

  const run_result& result = run.result;
  if (result.signal != 0 || result.exit_status != 0) ++counts->ended_abnormally;
  EXPECT_EQ(result.signal, 0) << "the program was killed";
  EXPECT_EQ(result.exit_status, 0);

  const bool is_new = run.data == c.data_after;
  // An empty data.txt where there was none holds the same empty store: an
  // add that made the file leaves it so when it cannot remove it again.
  // A second fault may keep the cut-back of an add from putting a store's
  // end-of-file mark back, which leaves the same records.
  const bool mark_may_go = faults.size() > 1 && c.data_before &&
                           !c.data_before->empty() &&
                           c.data_before->back() == kEndOfFileMark;
  const bool is_old =
      run.data == c.data_before ||
      (!c.data_before && run.data == std::string()) ||
      (mark_may_go &&
       run.data == c.data_before->substr(0, c.data_before->size() - 1));
  if (!is_new && !is_old) ++counts->neither_old_nor_new;
  EXPECT_TRUE(is_new || is_old)
      << "data.txt holds neither the old nor the new store: "
      << (run.data ? std::to_string(run.data->size()) + " bytes" : "no file");

  bool honest = false;
  if (last_kind == fault_kind::retry) {
    // Only a retry was asked for: everything ends as it would have.
    honest =
        run.data == reference.data && result.output == reference.result.output;
    EXPECT_TRUE(run.data == reference.data)
        << "a fault to be retried changed what data.txt holds";
    EXPECT_EQ(result.output, reference.result.output);
    EXPECT_TRUE(run.temp == reference.temp)
        << "a fault to be retried changed what temp.txt holds";
  } else if (result.output == c.failure_output(kAppendNotUndone, kSeeTheList)) {
    // Only true when the record could not be cut away again: data.txt then
    // holds it, or still its old bytes when the failed write wrote nothing.
    ++counts->in_doubt;
    honest = (is_new || is_old) && cut_back_failed(c, faults, run.calls);
    EXPECT_TRUE(honest) << "the add says the new POL may be in data.txt, "
                           "but nothing kept it from being cut away";
  } else if (is_new && unsure_copy(c, faults, run.calls)) {
    ADD_FAILURE() << "data.txt holds the change, but its new bytes were "
                     "never synced and closed without an error";
  } else if (is_new) {
    honest = result.output == c.success_output();
    EXPECT_EQ(result.output, c.success_output())
        << "the change is in data.txt, but the operator was not told so";
  } else if (is_old) {
    for (const std::string_view reason : kFailureReasons) {
      honest = honest || result.output == c.failure_output(reason);
    }
    EXPECT_TRUE(honest) << "data.txt is as it was, but the operator was told:\n"
                        << result.output.substr(
                               std::min(result.output.size(), kMenu.size()));
  }
  if (!honest) ++counts->told_falsely;

  // No copy of the store is left behind: after a change temp.txt is gone;
  // after a failure it is gone or empty, or still the stale file that was
  // there before when that could not be removed. Only a fault in emptying
  // or removing temp.txt itself may leave what the pass wrote there, or one
  // in a look at the lock file or at temp.txt, which made the lock look
  // lost or temp.txt look replaced, after which temp.txt is not the pass's
  // to touch.
  const bool lock_looked_lost =
      std::any_of(faults.begin(), faults.end(), [&](const injection& fault) {
        const store_call& hit = run.calls[fault.call - 1];
        return (hit.file == "data.txt.lock" || hit.file == "temp.txt") &&
               (hit.what == "fstat" || hit.what == "lstat");
      });
  const bool temp_not_let_go =
      lock_looked_lost ||
      std::any_of(faults.begin(), faults.end(), [&](const injection& fault) {
        const store_call& hit = run.calls[fault.call - 1];
        return hit.file == "temp.txt" &&
               (hit.what == "unlink" || hit.what == "remove" ||
                hit.what == "ftruncate");
      });
  if (is_new) {
    // The old store, which the move gave the name temp.txt, stays only
    // where the system refused to remove it.
    EXPECT_TRUE(!run.temp || temp_not_let_go)
        << "temp.txt is left after a change";
  } else if (!temp_not_let_go) {
    EXPECT_TRUE(!run.temp || run.temp->empty() ||
                (c.is_pass && *run.temp == kStaleTemp))
        << "temp.txt holds " << run.temp->size() << " bytes";
  }
}

void report(const command_case& c, const char* sweep, const tally& counts,
            std::chrono::steady_clock::time_point started) {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started)
          .count();
  std::cout << c.name << ", " << sweep << ": " << counts.runs << " runs, "
            << counts.faults_injected << " faults injected, "
            << counts.neither_old_nor_new
            << " left data.txt neither old nor new, " << counts.told_falsely
            << " told the operator something false, " << counts.in_doubt
            << " said the new POL may be in data.txt, "
            << counts.ended_abnormally << " ended abnormally, in " << seconds
            << " s\n";
  ::testing::Test::RecordProperty("runs", counts.runs);
  ::testing::Test::RecordProperty("faults_injected", counts.faults_injected);
  ::testing::Test::RecordProperty("neither_old_nor_new",
                                  counts.neither_old_nor_new);
  ::testing::Test::RecordProperty("told_falsely", counts.told_falsely);
  ::testing::Test::RecordProperty("in_doubt", counts.in_doubt);
}

class with_shim : public ::testing::TestWithParam<command_case> {
 protected:
  void SetUp() override {
    std::string why;
    const std::optional<std::string> list = preload_list(&why);
    if (!list) GTEST_SKIP() << why;
    preload_ = *list;
  }

  // The command run once with no fault, its calls recorded; checks that it
  // did its work.
  outcome record_run() {
    const command_case& c = GetParam();
    test_folder folder;
    set_up_store(c);
    outcome run = run_with_shim(preload_, c.input, {});
    EXPECT_EQ(run.result.signal, 0);
    EXPECT_EQ(run.result.exit_status, 0);
    EXPECT_EQ(run.result.output, c.success_output());
    EXPECT_TRUE(run.data == c.data_after)
        << "the command without a fault did not give the new store";
    EXPECT_FALSE(run.temp) << "temp.txt is left after a change";
    EXPECT_FALSE(run.calls.empty()) << "the shim recorded no call";
    return run;
  }

  // Runs the command in a fresh folder with `faults` injected and checks
  // the run (see check_run); `reference` is the run without the last of
  // them.
  outcome run_and_check(const std::vector<injection>& faults,
                        fault_kind last_kind, const outcome& reference,
                        tally* counts) {
    const command_case& c = GetParam();
    test_folder folder;
    set_up_store(c);
    outcome run = run_with_shim(preload_, c.input, faults);
    check_run(c, faults, last_kind, reference, run, counts);
    return run;
  }

  std::string preload_;
};

// ---------------------------------------------------------------------------
// A fault at every call.

// True when call `call` (1-based) stands inside a run of like calls, with
// at least two before it and one after: the reads that the reader makes at
// the end of data.txt, one for each record of its last window, all alike.
// A fault there is handled as at the run's second call and its last.
bool in_the_middle_of_a_run(const std::vector<store_call>& calls,
                            std::size_t call) {
  const std::size_t k = call - 1;
  return k >= 2 && k + 1 < calls.size() && calls[k].is_like(calls[k - 1]) &&
         calls[k].is_like(calls[k - 2]) && calls[k].is_like(calls[k + 1]);
}

TEST_P(with_shim, a_fault_at_any_store_call_loses_nothing_and_is_told) {
  const auto started = std::chrono::steady_clock::now();
  const outcome recorded = record_run();
  if (HasFailure()) return;

  tally counts;
  const std::vector<store_call>& calls = recorded.calls;
  for (std::size_t call = 1; call <= calls.size(); ++call) {
    if (in_the_middle_of_a_run(calls, call)) continue;
    for (const fault& f : faults_at(calls[call - 1])) {
      SCOPED_TRACE("call " + std::to_string(call) + " " +
                   recorded.calls[call - 1].describe() + ", injected " +
                   f.error);
      const outcome run =
          run_and_check({{call, f.error}}, f.kind, recorded, &counts);
      // A hang would repeat at every later call: one is enough to show.
      if (run.result.signal == SIGALRM) {
        FAIL() << "the program hung, and was ended after " << kTimeLimitSeconds
               << " s";
      }
    }
  }
  report(GetParam(), "one fault", counts, started);
}

// The same for a second fault while the program deals with a first one:
// the first fault fails one call, the second hits each call of what the
// program then does instead of its usual course, in turn. A run of equal
// calls (the reads at the end of data.txt) leads to the same handling, so
// only its first call gets the first fault.
TEST_P(with_shim, a_second_fault_while_handling_one_loses_nothing) {
  const auto started = std::chrono::steady_clock::now();
  const outcome recorded = record_run();
  if (HasFailure()) return;

  tally counts;
  for (std::size_t first = 1; first <= recorded.calls.size(); ++first) {
    const store_call& call = recorded.calls[first - 1];
    if (first > 1 && recorded.calls[first - 2].is_like(call)) continue;
    const std::vector<fault> faults = faults_at(call);
    const auto failure = std::find_if(
        faults.begin(), faults.end(),
        [](const fault& f) { return f.kind == fault_kind::failure; });
    if (failure == faults.end()) continue;
    const injection first_fault{first, failure->error};
    SCOPED_TRACE("first call " + std::to_string(first) + " " + call.describe() +
                 ", injected " + failure->error);
    const outcome handled =
        run_and_check({first_fault}, fault_kind::failure, recorded, &counts);
    if (HasFatalFailure() || handled.result.signal == SIGALRM) return;
    // A fault that the program passes over needs no handling.
    if (handled.data == recorded.data &&
        handled.result.output == recorded.result.output) {
      continue;
    }
    // The handling begins where the calls leave the usual course.
    std::size_t handling = first + 1;
    while (handling <= handled.calls.size() &&
           handling <= recorded.calls.size() &&
           handled.calls[handling - 1].describe() ==
               recorded.calls[handling - 1].describe()) {
      ++handling;
    }
    for (std::size_t second = handling; second <= handled.calls.size();
         ++second) {
      for (const fault& f : faults_at(handled.calls[second - 1])) {
        SCOPED_TRACE("then call " + std::to_string(second) + " " +
                     handled.calls[second - 1].describe() + ", injected " +
                     f.error);
        const outcome run = run_and_check({first_fault, {second, f.error}},
                                          f.kind, handled, &counts);
        if (run.result.signal == SIGALRM) {
          FAIL() << "the program hung, and was ended after "
                 << kTimeLimitSeconds << " s";
        }
      }
    }
  }
  report(GetParam(), "a second fault", counts, started);
}

// ---------------------------------------------------------------------------
// The order in which a change is made durable.

constexpr std::size_t kNowhere = static_cast<std::size_t>(-1);

// The first call at or after `from` for which `matches` holds, or kNowhere.
template <typename Predicate>
std::size_t first_call(const std::vector<store_call>& calls, std::size_t from,
                       Predicate matches) {
  for (std::size_t k = from; k < calls.size(); ++k) {
    if (matches(calls[k])) return k;
  }
  return kNowhere;
}

// The last call for which `matches` holds, or kNowhere.
template <typename Predicate>
std::size_t last_call(const std::vector<store_call>& calls, Predicate matches) {
  for (std::size_t k = calls.size(); k-- > 0;) {
    if (matches(calls[k])) return k;
  }
  return kNowhere;
}

// The calls one to a line, a run of equal calls on one line.
std::string listing(const std::vector<store_call>& calls) {
  std::string text;
  for (std::size_t k = 0; k < calls.size();) {
    std::size_t end = k + 1;
    while (end < calls.size() && calls[end].describe() == calls[k].describe()) {
      ++end;
    }
    text += std::to_string(k + 1);
    if (end > k + 1) text.append("-").append(std::to_string(end));
    text.append(" ").append(calls[k].describe()).append("\n");
    k = end;
  }
  return text;
}

// A pass writes all of temp.txt, syncs it, closes it, moves it over
// data.txt and then syncs the folder, so that the name data.txt stands for
// a complete copy once the move is durable. An add writes the record into
// data.txt and syncs it before it closes it, and syncs the folder too when
// it made data.txt.
TEST_P(with_shim, a_change_is_synced_before_it_is_moved_and_the_move_after) {
  const command_case& c = GetParam();
  const std::vector<store_call> calls = record_run().calls;
  SCOPED_TRACE("the calls:\n" + listing(calls));
  const char* const written = c.is_pass ? "temp.txt" : "data.txt";

  const std::size_t last_write = last_call(calls, [&](const store_call& call) {
    return call.is("write", written) || call.is("pwrite", written);
  });
  ASSERT_NE(last_write, kNowhere) << written << " was never written";
  const std::size_t sync = first_call(
      calls, last_write,
      [&](const store_call& call) { return call.is_sync_of(written); });
  ASSERT_NE(sync, kNowhere) << written << " is not synced after its last write";
  const std::size_t closed =
      first_call(calls, last_write, [&](const store_call& call) {
        return call.is("close", written) && call.result == "0";
      });
  EXPECT_GT(closed, sync) << written << " is closed before it is synced";
  ASSERT_NE(closed, kNowhere) << written << " is never closed";

  std::size_t made_durable = sync;
  if (c.is_pass) {
    const std::size_t moved = first_call(
        calls, 0, [](const store_call& call) { return call.what == "rename"; });
    ASSERT_NE(moved, kNowhere) << "temp.txt is never moved";
    EXPECT_EQ(calls[moved].file, "temp.txt>data.txt");
    EXPECT_GT(moved, closed) << "temp.txt is moved before it is closed";
    made_durable = moved;
  }
  if (c.is_pass || c.creates_data_file) {
    const std::size_t folder_synced =
        first_call(calls, made_durable, [](const store_call& call) {
          return call.is_sync_of(".") && call.result == "0";
        });
    EXPECT_NE(folder_synced, kNowhere)
        << "the folder is not synced after "
        << (c.is_pass ? "the move" : "data.txt was made and synced");
  }
}

// The program holds the lock data.txt.lock exclusively from before it first
// reads data.txt (it may open it before, to see whether it may write it)
// or makes or removes anything until the change is durable: the synced
// append of an add, and the folder's sync after a data.txt made anew; the
// folder's sync after the move of a pass.
TEST_P(with_shim, the_lock_is_held_from_the_first_read_until_the_change) {
  const command_case& c = GetParam();
  const std::vector<store_call> calls = record_run().calls;
  SCOPED_TRACE("the calls:\n" + listing(calls));
  const std::size_t locked = first_call(calls, 0, [](const store_call& call) {
    return call.is("flock", "data.txt.lock") && call.result == "0";
  });
  ASSERT_NE(locked, kNowhere) << "the program takes no lock on data.txt.lock";
  EXPECT_EQ(calls[locked].detail.substr(0, 2), "ex");
  const std::size_t first_touch =
      first_call(calls, 0, [](const store_call& call) {
        const bool reads = call.what == "read" || call.what == "pread";
        const bool makes_or_writes =
            (call.what == "open" &&
             call.detail.find("rdonly") == std::string::npos) ||
            call.what == "write" || call.what == "ftruncate" ||
            call.what == "unlink" || call.what == "remove" ||
            call.what == "rename";
        return (reads || makes_or_writes) &&
               (call.file == "data.txt" || call.file == "temp.txt");
      });
  ASSERT_NE(first_touch, kNowhere);
  EXPECT_LT(locked, first_touch)
      << "call " << first_touch + 1
      << " comes before the lock: " << calls[first_touch].describe();

  const std::size_t released =
      first_call(calls, locked + 1, [](const store_call& call) {
        return call.is("close", "data.txt.lock") ||
               (call.is("flock", "data.txt.lock") &&
                call.detail.substr(0, 2) == "un");
      });
  std::size_t done = last_call(calls, [](const store_call& call) {
    return call.is_sync_of("data.txt");
  });
  if (c.is_pass || c.creates_data_file) {
    done = last_call(
        calls, [](const store_call& call) { return call.is_sync_of("."); });
  }
  ASSERT_NE(done, kNowhere);
  EXPECT_GT(released, done) << "the lock is let go of before the change is "
                               "durable";
}

// ---------------------------------------------------------------------------
// Faults that the sweep above meets only in a harmless form.

// The system's lock call failing for any reason but another holder
// (ENOLCK, as on some network file systems): a change never runs without
// the lock, so it changes nothing, makes and removes nothing but the lock
// file, leaves a stale temp.txt as it was, and says why.
TEST_P(with_shim, a_lock_call_that_fails_refuses_the_change) {
  const command_case& c = GetParam();
  const std::vector<store_call> calls = record_run().calls;
  const std::size_t locked = first_call(calls, 0, [](const store_call& call) {
    return call.is("flock", "data.txt.lock");
  });
  ASSERT_NE(locked, kNowhere) << "the program takes no lock on data.txt.lock";
  test_folder folder;
  set_up_store(c);

  const outcome run =
      run_with_shim(preload_, c.input, {{locked + 1, "ENOLCK"}});

  EXPECT_EQ(run.result.output, c.failure_output(kLockUnusable));
  EXPECT_TRUE(run.data == c.data_before) << "data.txt changed";
  EXPECT_TRUE(run.temp == (c.is_pass ? std::optional<std::string>(kStaleTemp)
                                     : std::nullopt))
      << "temp.txt was touched";
  EXPECT_EQ(read_file("data.txt.lock"), "");
}

// The list changes nothing, and lists without the lock where it cannot have
// it.
TEST(lock_call, that_fails_leaves_the_list_as_it_is) {
  std::string why;
  const std::optional<std::string> preload = preload_list(&why);
  if (!preload) GTEST_SKIP() << why;
  test_folder folder;
  write_file("data.txt",
             record_text(written_words(1, true, 45, 1000, "Diesel fuel ")));
  write_file("data.txt.lock", "");
  const std::string listed =
      cat(kMenu, kListLineStart,
          "1.\tDiesel fuel \tFuel.\tPrice: 45.\tVolume: 1000\n", kPause, kMenu);
  const outcome recorded = run_with_shim(*preload, "2\n0\n", {});
  ASSERT_EQ(recorded.result.output, listed);
  const std::size_t locked = first_call(
      recorded.calls, 0,
      [](const store_call& call) { return call.is("flock", "data.txt.lock"); });
  ASSERT_NE(locked, kNowhere) << "the list takes no lock on data.txt.lock";

  const outcome run =
      run_with_shim(*preload, "2\n0\n", {{locked + 1, "ENOLCK"}});
  EXPECT_EQ(run.result.output, listed);
}

// A stale temp.txt, longer than the store the pass writes, that cannot be
// removed: temp.txt is made only as a new file, so the pass is refused. A
// temp.txt opened as it stood would be written over from its start and
// lend its tail to the new data.txt, with records deleted and old ones
// back in it.
TEST(stale_temp_file, that_cannot_be_removed_is_never_written_to) {
  std::string why;
  const std::optional<std::string> preload = preload_list(&why);
  if (!preload) GTEST_SKIP() << why;
  for (const command_case& c : command_cases()) {
    if (!c.is_pass) continue;
    SCOPED_TRACE(c.name);
    const std::string stale =
        *c.data_before + numbered_record(kRecords + 1, 1, 1, "Stale record ");
    outcome recorded;
    {
      test_folder folder;
      write_file("data.txt", *c.data_before);
      write_file("temp.txt", stale);
      recorded = run_with_shim(*preload, c.input, {});
      ASSERT_EQ(recorded.result.output, c.success_output());
    }
    const std::size_t removed =
        first_call(recorded.calls, 0, [](const store_call& call) {
          return (call.what == "unlink" || call.what == "remove") &&
                 call.file == "temp.txt";
        });
    ASSERT_NE(removed, kNowhere) << "the stale temp.txt is never removed";
    test_folder folder;
    write_file("data.txt", *c.data_before);
    write_file("temp.txt", stale);

    const outcome run =
        run_with_shim(*preload, c.input, {{removed + 1, "EPERM"}});

    EXPECT_EQ(run.result.output, c.failure_output(kTempUnwritable));
    EXPECT_TRUE(run.data == c.data_before) << "data.txt changed";
    EXPECT_TRUE(run.temp == stale) << "the stale temp.txt was written to";
  }
}

// A list that begins before the first change has made data.txt.lock: it
// opens data.txt without the lock. An add that begins meanwhile makes the
// lock file, writes its record and is stopped before the sync, which then
// fails, so that the record is cut away again. The list shows the store as
// it stood at one moment, and so never that record.
TEST(list_snapshot, never_shows_a_record_an_add_was_writing_then) {
  std::string why;
  const std::optional<std::string> preload = preload_list(&why);
  if (!preload) GTEST_SKIP() << why;
  const std::string store =
      record_text(written_words(1, true, 45, 1000, "Diesel fuel "));
  const std::string listed =
      cat(kMenu, kListLineStart,
          "1.\tDiesel fuel \tFuel.\tPrice: 45.\tVolume: 1000\n", kPause, kMenu);
  constexpr char kAddInput[] = "1\n1\nPetrol\n50\n0\n";
  std::size_t synced = kNowhere;
  {
    test_folder folder;
    write_file("data.txt", store);
    const outcome recorded = run_with_shim(*preload, kAddInput, {});
    synced = first_call(recorded.calls, 0, [](const store_call& call) {
      return call.is_sync_of("data.txt");
    });
  }
  ASSERT_NE(synced, kNowhere) << "the add never syncs data.txt";

  test_folder folder;
  write_file("data.txt", store);
  const auto with_shim_stopping_at = [&](const char* stop) {
    run_options options;
    options.time_limit_seconds = kTimeLimitSeconds;
    options.environment = {"LD_PRELOAD=" + *preload,
                           std::string("POL_STOCK_STOP_AT=") + stop};
    return options;
  };
  running_program list("2\n0\n", with_shim_stopping_at("open data.txt rdonly"));
  ASSERT_TRUE(list.wait_for_stop(std::chrono::seconds(kTimeLimitSeconds)));
  run_options adding = with_shim_stopping_at("fsync data.txt");
  adding.environment.push_back(
      "POL_STOCK_FAULTS=" + std::to_string(synced + 1) + ":EIO");
  running_program add(kAddInput, adding);
  ASSERT_TRUE(add.wait_for_stop(std::chrono::seconds(kTimeLimitSeconds)));
  // The record stands in data.txt, not yet synced, while the list goes on;
  // a list that waits for the add is let wait a while.
  list.resume();
  list.wait_for_output(kPause, std::chrono::seconds(1));
  add.resume();

  EXPECT_EQ(add.finish().output, cat(kMenu, kAddDialogue, kDataUnwritable,
                                     kNotAdded, kPause, kMenu));
  EXPECT_EQ(list.finish().output, listed);
  EXPECT_EQ(read_file("data.txt"), store);
}

INSTANTIATE_TEST_SUITE_P(
    commands, with_shim, ::testing::ValuesIn(command_cases()),
    [](const ::testing::TestParamInfo<command_case>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace pol::testing
