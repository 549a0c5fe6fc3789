// The built program with a fault injected at each of its calls on the
// store's files in turn. Each command is first run once with the calls
// recorded; then, for every recorded call and every error the system can
// give there, the command is run again with just that call failing. After
// each run data.txt holds exactly its old bytes or exactly its new ones, the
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
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/program_texts.h"
#include "support/run_program.h"
#include "support/test_folder.h"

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
  std::string describe() const {
    return what + " " + file + " " + detail + " -> " + result;
  }
};

std::vector<store_call> read_calls(const std::string& log) {
  std::vector<store_call> calls;
  std::ifstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    long number = 0;
    store_call call;
    std::string mark;
    fields >> number >> call.what >> call.file >> call.detail >> call.result >>
        mark;
    call.injected = mark == "injected";
    EXPECT_EQ(number, static_cast<long>(calls.size()) + 1)
        << "the shim's log is out of order: " << line;
    calls.push_back(call);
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

// The libraries to preload, the shim last: in a build with the address
// sanitizer its runtime must come first in the program's list of
// libraries, so it is preloaded ahead of the shim. Nothing, with the reason
// in `*why`, when the shim cannot be used.
std::optional<std::string> preload_list(std::string* why) {
#ifndef POL_STOCK_FAULT_SHIM
  *why = "the fault shim is built only on Linux";
  return std::nullopt;
#else
  std::string list = POL_STOCK_FAULT_SHIM;
  if (access(POL_STOCK_FAULT_SHIM, R_OK) != 0) {
    *why = "cannot read the fault shim " + list;
    return std::nullopt;
  }
  // The tests are built as the program is, so the program has the address
  // sanitizer's runtime exactly when this process has it.
  void* const asan = dlsym(RTLD_DEFAULT, "__asan_init");
  if (asan == nullptr) return list;
  Dl_info info{};
  if (dladdr(asan, &info) == 0 || info.dli_fname == nullptr) {
    *why = "cannot find the address sanitizer's runtime to preload";
    return std::nullopt;
  }
  const std::string runtime = info.dli_fname;
  // A runtime linked into the program itself comes first anyway.
  if (runtime.find(".so") == std::string::npos) return list;
  return runtime + ":" + list;
#endif
}

struct injection {
  std::size_t call;  // 1 for the first recorded call
  std::string error;
};

struct shimmed_run {
  run_result result;
  std::vector<store_call> calls;
};

// A command that takes far longer than this hangs.
constexpr unsigned kTimeLimitSeconds = 20;

// Runs the program in the current folder with `input` and the shim
// preloaded from `preload`, with `fault` injected when one is given.
shimmed_run run_with_shim(const std::string& preload, std::string_view input,
                          const std::optional<injection>& fault) {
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
  if (fault) {
    options.environment.push_back("POL_STOCK_FAULT_AT=" +
                                  std::to_string(fault->call));
    options.environment.push_back("POL_STOCK_FAULT=" + fault->error);
  }
  shimmed_run run;
  run.result = run_program(input, options);
  run.calls = read_calls(log);
  unlink(log.c_str());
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
std::string record_text(std::uint32_t number, std::uint32_t price,
                        std::uint32_t volume, const std::string& name) {
  return std::to_string(number) + (number % 2 == 1 ? " 1 " : " 0 ") +
         std::to_string(price) + " " + std::to_string(volume) + "\n" + name +
         "\n<br/>\n";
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
    text += k == kTarget ? target
                         : record_text(k, price_of(k), volume_of(k), name_of(k));
  }
  return text;
}

std::string original_store() {
  return store_with(record_text(kTarget, price_of(kTarget), volume_of(kTarget),
                                name_of(kTarget)));
}

// Left over from an earlier pass: every pass must let go of it unread.
constexpr char kStaleTemp[] = "9 1 1 1\nStale \n<br/>\n";

// The texts that say why a command changed nothing, each followed by what
// was not done.
constexpr std::string_view kFailureReasons[] = {
    kDataUnreadable, kDataUnwritable, kTempUnwritable, kDataNotReplaced,
    "data.txt is in use by another pol-stock"};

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

  std::string success_output() const {
    if (!is_pass) return cat(kMenu, dialogue, kMenu);
    return cat(kMenu, dialogue, done, kPause, kMenu);
  }
  std::string failure_output(std::string_view reason) const {
    return cat(kMenu, dialogue, reason, not_done, kPause, kMenu);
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
  const std::string added = record_text(kRecords + 1, 50, 0, "Petrol");
  // The fuel flag that record_text gives the new record's number.
  const std::string add_input =
      std::string((kRecords + 1) % 2 == 1 ? "1" : "0") + "\nPetrol\n50\n0\n";
  return {
      {"add", "1\n" + add_input, before, before + added, std::string(kAddDialogue), "",
       kNotAdded, false},
      {"add_to_a_missing_store", "1\n1\nPetrol\n50\n0\n", std::nullopt,
       record_text(1, 50, 0, "Petrol"), std::string(kAddDialogue), "",
       kNotAdded, false},
      {"change", "3\n" + target + "\nBiodiesel\n46\n0\n", before,
       store_with(record_text(kTarget, 46, volume_of(kTarget), "Biodiesel")),
       cat(record_header(kChangeHeader), kNewNamePrompt, kNewPricePrompt),
       kChanged, kNothingChanged, true},
      {"delete", "4\n" + target + "\n0\n", before, store_with(""),
       std::string(kNumberPrompt), kDeleted, kNothingChanged, true},
      {"add_volume", "5\n" + target + "\n7\n0\n", before,
       store_with(record_text(kTarget, price_of(kTarget),
                              volume_of(kTarget) + kVolumeStep,
                              name_of(kTarget))),
       cat(record_header(kAddVolumeHeader), kAddVolumePrompt), kVolumeAdded,
       kNothingChanged, true},
      {"subtract_volume", "6\n" + target + "\n7\n0\n", before,
       store_with(record_text(kTarget, price_of(kTarget),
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
  std::vector<store_call> record_calls() {
    const command_case& c = GetParam();
    test_folder folder;
    set_up_store(c);
    const shimmed_run run = run_with_shim(preload_, c.input, std::nullopt);
    EXPECT_EQ(run.result.signal, 0);
    EXPECT_EQ(run.result.exit_status, 0);
    EXPECT_EQ(run.result.output, c.success_output());
    EXPECT_TRUE(read_file("data.txt") == c.data_after)
        << "the command without a fault did not give the new store";
    EXPECT_FALSE(file_exists("temp.txt"));
    EXPECT_FALSE(run.calls.empty()) << "the shim recorded no call";
    return run.calls;
  }

  std::string preload_;
};

// ---------------------------------------------------------------------------
// A fault at every call.

// What the runs of one command came to.
struct tally {
  int injected = 0;
  int neither_old_nor_new = 0;
  int told_falsely = 0;
  int ended_abnormally = 0;
};

// Checks one run with `f` injected at `call` (1-based) of `recorded`.
void check_faulted_run(const command_case& c,
                       const std::vector<store_call>& recorded,
                       std::size_t call, const fault& f,
                       const shimmed_run& run, tally* counts) {
  // The run took the same path as the recorded one up to the fault, and the
  // fault was injected where it was meant to be.
  ASSERT_GE(run.calls.size(), call) << "the program stopped before the call";
  for (std::size_t k = 0; k < call; ++k) {
    ASSERT_TRUE(run.calls[k].is(recorded[k].what, recorded[k].file))
        << "call " << k + 1 << " differs from the recorded run: "
        << run.calls[k].describe() << " instead of " << recorded[k].describe();
  }
  ASSERT_TRUE(run.calls[call - 1].injected) << "no fault was injected";
  ++counts->injected;

  const run_result& result = run.result;
  if (result.signal != 0 || result.exit_status != 0) ++counts->ended_abnormally;
  EXPECT_EQ(result.signal, 0) << "the program was killed";
  EXPECT_EQ(result.exit_status, 0);

  const std::optional<std::string> data = read_file("data.txt");
  const bool is_new = data == c.data_after;
  const bool is_old = data == c.data_before;
  if (!is_new && !is_old) ++counts->neither_old_nor_new;
  EXPECT_TRUE(is_new || is_old)
      << "data.txt holds neither the old nor the new store: "
      << (data ? std::to_string(data->size()) + " bytes" : "no file");

  bool honest = false;
  if (f.kind == fault_kind::retry) {
    // Only a retry was asked for: the command does its work.
    honest = is_new && result.output == c.success_output();
    EXPECT_TRUE(is_new) << "a fault to be retried stopped the command";
    EXPECT_EQ(result.output, c.success_output());
  } else if (is_new) {
    honest = result.output == c.success_output();
    EXPECT_EQ(result.output, c.success_output())
        << "the change is in data.txt, but the operator was not told so";
  } else if (is_old) {
    for (const std::string_view reason : kFailureReasons) {
      honest = honest || result.output == c.failure_output(reason);
    }
    EXPECT_TRUE(honest)
        << "data.txt is as it was, but the operator was told:\n"
        << result.output.substr(std::min(result.output.size(), kMenu.size()));
  }
  if (!honest) ++counts->told_falsely;

  // No copy of the store is left behind: after a change temp.txt is gone;
  // after a failure it is gone or empty, or, when it could not even be
  // removed, still the stale file that was there before.
  const std::optional<std::string> temp = read_file("temp.txt");
  if (is_new && honest) {
    EXPECT_FALSE(file_exists("temp.txt")) << "temp.txt is left after a change";
  } else {
    EXPECT_TRUE(!temp || temp->empty() || (c.is_pass && *temp == kStaleTemp))
        << "temp.txt holds " << temp->size() << " bytes";
  }
}

TEST_P(with_shim, a_fault_at_any_store_call_loses_nothing_and_is_told) {
  const command_case& c = GetParam();
  const auto started = std::chrono::steady_clock::now();
  const std::vector<store_call> recorded = record_calls();
  if (HasFailure()) return;

  tally counts;
  for (std::size_t call = 1; call <= recorded.size(); ++call) {
    for (const fault& f : faults_at(recorded[call - 1])) {
      SCOPED_TRACE("call " + std::to_string(call) + " " +
                   recorded[call - 1].describe() + ", injected " + f.error);
      test_folder folder;
      set_up_store(c);
      const shimmed_run run = run_with_shim(preload_, c.input,
                                            injection{call, f.error});
      check_faulted_run(c, recorded, call, f, run, &counts);
      // A hang would repeat at every later call: one is enough to show.
      if (run.result.signal == SIGALRM) {
        FAIL() << "the program hung, and was ended after "
               << kTimeLimitSeconds << " s";
      }
    }
  }
  const double seconds = std::chrono::duration<double>(
                             std::chrono::steady_clock::now() - started)
                             .count();
  std::cout << c.name << ": " << recorded.size() << " store calls, "
            << counts.injected << " faults injected, "
            << counts.neither_old_nor_new
            << " left data.txt neither old nor new, " << counts.told_falsely
            << " told the operator something false, "
            << counts.ended_abnormally << " ended abnormally, in " << seconds
            << " s\n";
  RecordProperty("faults_injected", counts.injected);
  RecordProperty("neither_old_nor_new", counts.neither_old_nor_new);
  RecordProperty("told_falsely", counts.told_falsely);
}

INSTANTIATE_TEST_SUITE_P(
    commands, with_shim, ::testing::ValuesIn(command_cases()),
    [](const ::testing::TestParamInfo<command_case>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace pol::testing
