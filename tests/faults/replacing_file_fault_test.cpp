// file_replacement under a fault at each of its steps, through the fault
// shim: a small program (replace_driver.cpp) replaces data.txt through
// temp.txt, and each call it makes on temp.txt or the folder fails in turn.
// Whatever fails, data.txt holds its old bytes or all the new ones, the
// failure is the one the step gives, and temp.txt is gone, empty, or left
// to whoever has taken it over, as the replacement says. And the move that
// replaces only the data.txt read, with files moved over data.txt while it
// is stopped at its exchange: a file that came in is never removed, but
// left as data.txt or kept as data-kept-<k>.txt, also when the exchange back
// fails, and the outcome says which.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "faults/shim.h"
#include "support/record_text.h"
#include "support/run_program.h"
#include "support/test_folder.h"

namespace pol::testing {
namespace {

enum class temp_after { gone };

// What a fault at one step comes to.
struct step_fault {
  const char* call;
  const char* file;  // as the shim names it
  const char* error;
  const char* outcome;  // as the driver says it
  temp_after temp;
};

// Every step of a replacement on temp.txt and the folder, each with the
// faults it may meet. After the move, nothing can undo it.
const step_fault kSteps[] = {
    {"unlink", "temp.txt", "EIO", "replaced", temp_after::gone},
    {"open", "temp.txt", "EIO", "temp_unwritable", temp_after::gone},
    {"open", "temp.txt", "ENOSPC", "temp_unwritable", temp_after::gone},
    {"open", "temp.txt", "EINTR", "replaced", temp_after::gone},
    // A file system that keeps one mode for all its files refuses every
    // change of it: the new file has the mode that all have.
    {"fchmod", "temp.txt", "EPERM", "replaced", temp_after::gone},
    {"fchmod", "temp.txt", "EIO", "temp_unwritable", temp_after::gone},
    // The identity that tells the temp file from another copy's.
    {"fstat", "temp.txt", "EIO", "temp_unwritable", temp_after::gone},
    {"fchown", "temp.txt", "EPERM", "replaced", temp_after::gone},
    {"write", "temp.txt", "EIO", "temp_unwritable", temp_after::gone},
    {"write", "temp.txt", "ENOSPC", "temp_unwritable", temp_after::gone},
    {"write", "temp.txt", "short", "replaced", temp_after::gone},
    {"write", "temp.txt", "EINTR", "replaced", temp_after::gone},
    {"fsync", "temp.txt", "EIO", "temp_unwritable", temp_after::gone},
    {"fsync", "temp.txt", "EINTR", "replaced", temp_after::gone},
    // The look that tells whether temp.txt is still the file written: when
    // it fails, nothing is moved, and the look before the removal finds the
    // file its own.
    {"lstat", "temp.txt", "EIO", "not_allowed", temp_after::gone},
    {"close", "temp.txt", "EIO", "temp_unwritable", temp_after::gone},
    {"rename", "temp.txt>data.txt", "EIO", "not_replaced", temp_after::gone},
    {"rename", "temp.txt>data.txt", "EXDEV", "not_replaced", temp_after::gone},
    {"open", ".", "EIO", "replaced", temp_after::gone},
    {"fsync", ".", "EIO", "replaced", temp_after::gone},
    {"close", ".", "EIO", "replaced", temp_after::gone},
};

struct shim_call {
  std::string call;
  std::string file;
};

// The calls in the shim's log `log`: "<number> <call> <file> ...".
std::vector<shim_call> calls_in(const std::string& log) {
  std::vector<shim_call> calls;
  const std::string text = read_file(log).value_or("");
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const std::size_t call_at = line.find(' ') + 1;
    const std::size_t file_at = line.find(' ', call_at) + 1;
    const std::size_t file_end = line.find(' ', file_at);
    calls.push_back({line.substr(call_at, file_at - 1 - call_at),
                     line.substr(file_at, file_end - file_at)});
  }
  return calls;
}

struct driver_run {
  std::string said;
  std::vector<shim_call> calls;
};

// Runs the driver in the current folder with `input`, the shim preloaded
// from `preload` and call `fault_at` (from 1; 0 for none) failing with
// `error`.
driver_run run_driver(const std::string& preload, const std::string& input,
                      std::size_t fault_at, const std::string& error) {
  std::string log = (temporary_root() / "pol-stock-calls-XXXXXX").string();
  const int made = mkstemp(log.data());
  if (made < 0) {
    ADD_FAILURE() << "cannot make a log for the shim";
    return {};
  }
  close(made);
  const command_result result = run_command(
      {"env", "LD_PRELOAD=" + preload, "POL_STOCK_FAULT_LOG=" + log,
       "POL_STOCK_FAULTS=" +
           (fault_at == 0 ? "" : std::to_string(fault_at) + ":" + error),
       POL_STOCK_REPLACE_DRIVER},
      input);
  driver_run run{result.output, calls_in(log)};
  unlink(log.c_str());
  EXPECT_EQ(result.exit_status, 0) << result.errors;
  return run;
}

bool is_step(const shim_call& call) {
  return call.file == "temp.txt" || call.file == "." ||
         call.file == "temp.txt>data.txt";
}

class replacing_file_faults : public in_test_folder {};

TEST_F(replacing_file_faults, a_fault_at_any_step_leaves_data_whole) {
  std::string why;
  const std::optional<std::string> preload = preload_list(&why);
  if (!preload) GTEST_SKIP() << why;
  const std::string old_bytes =
      record_text(written_words(1, true, 45, 1000, "Diesel fuel "));
  // Larger than what is gathered, so that a piece is written as it stands.
  const std::string input(250 * 1024, 'n');
  const std::string new_bytes = input + std::string(300 * 1024, 'z');
  const auto fresh = [&] {
    unlink("temp.txt");
    write_file("data.txt", old_bytes);
    ASSERT_EQ(chmod("data.txt", 0640), 0);
  };

  fresh();
  const driver_run clean = run_driver(*preload, input, 0, "");
  ASSERT_EQ(clean.said, "replaced\n");
  ASSERT_EQ(read_file("data.txt"), new_bytes);
  ASSERT_FALSE(file_exists("temp.txt"));

  std::set<const step_fault*> met;
  for (std::size_t i = 0; i < clean.calls.size(); ++i) {
    const shim_call& call = clean.calls[i];
    if (!is_step(call)) continue;
    bool known = false;
    for (const step_fault& step : kSteps) {
      if (call.call != step.call || call.file != step.file) continue;
      known = true;
      met.insert(&step);
      SCOPED_TRACE("call " + std::to_string(i + 1) + ": " + call.call + " " +
                   call.file + " fails with " + step.error);
      fresh();
      const driver_run run = run_driver(*preload, input, i + 1, step.error);
      EXPECT_EQ(run.said, std::string(step.outcome) + "\n");
      const bool replaced = std::string_view(step.outcome) == "replaced";
      EXPECT_TRUE(read_file("data.txt") == (replaced ? new_bytes : old_bytes))
          << "data.txt holds neither its old bytes nor the new ones";
      switch (step.temp) {
        case temp_after::gone:
          EXPECT_FALSE(file_exists("temp.txt"));
          break;
      }
    }
    EXPECT_TRUE(known) << "no fault for call " << i + 1 << ": " << call.call
                       << " " << call.file;
  }
  for (const step_fault& step : kSteps) {
    EXPECT_TRUE(met.count(&step) == 1)
        << "the replacement never makes the call " << step.call << " "
        << step.file;
  }
}

// The driver, replacing only the data.txt it read (its argument "only"),
// run with the shim from `preload`, stopped at each stop of `stops` (as
// POL_STOCK_STOP_AT has them), where `at_stop` is called with the stop's
// index before the driver goes on; `faults` as POL_STOCK_FAULTS has them.
// Gives what it said, and the calls of its shim's log.
driver_run run_stopped_driver(const std::string& preload,
                              const std::string& input,
                              const std::string& stops,
                              const std::string& faults,
                              const std::function<void(int)>& at_stop) {
  const std::string log =
      (temporary_root() / "pol-stock-calls-XXXXXX").string();
  std::string log_name = log;
  const int made = mkstemp(log_name.data());
  if (made < 0) {
    ADD_FAILURE() << "cannot make a log for the shim";
    return {};
  }
  close(made);
  write_file("driver-input", input);
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    environment.emplace_back(*entry);
  }
  for (const std::string& setting :
       {"LD_PRELOAD=" + preload, "POL_STOCK_FAULT_LOG=" + log_name,
        "POL_STOCK_FAULTS=" + faults, "POL_STOCK_STOP_AT=" + stops}) {
    environment.push_back(setting);
  }
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string only = "only";
  std::string driver = POL_STOCK_REPLACE_DRIVER;
  char* argv[] = {driver.data(), only.data(), nullptr};
  const pid_t child = fork();
  if (child == 0) {
    const int in = open("driver-input", O_RDONLY);
    const int out = open("driver-output", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0) _exit(127);
    execve(argv[0], argv, envp.data());
    _exit(127);
  }
  if (child < 0) {
    ADD_FAILURE() << "cannot start the driver";
    return {};
  }
  int status = 0;
  for (int stop = 0;; ++stop) {
    if (waitpid(child, &status, WUNTRACED) != child) {
      ADD_FAILURE() << "lost the driver";
      return {};
    }
    if (!WIFSTOPPED(status)) break;
    at_stop(stop);
    kill(child, SIGCONT);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  driver_run run{read_file("driver-output").value_or(""), calls_in(log_name)};
  unlink(log_name.c_str());
  std::remove("driver-input");
  std::remove("driver-output");
  return run;
}

// The number of the `nth` call (from 1) of the shim's `call` on `file` with
// `detail` in `calls`, or 0 when there is none.
std::size_t number_of(const std::vector<shim_call>& calls,
                      const std::string& call, const std::string& file,
                      int nth) {
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].call == call && calls[i].file == file && --nth == 0) {
      return i + 1;
    }
  }
  return 0;
}

// Files moved over data.txt while the driver is stopped at its exchange of
// temp.txt and data.txt, or at the exchange that undoes it, with that undoing
// failing or not: whatever came in is data.txt or kept, and the outcome says
// which; temp.txt is gone unless the file moved in had to stay there.
TEST_F(replacing_file_faults, a_file_moved_in_during_the_move_is_kept) {
  std::string why;
  const std::optional<std::string> preload = preload_list(&why);
  if (!preload) GTEST_SKIP() << why;
  const std::string old_bytes =
      record_text(written_words(1, true, 45, 1000, "Diesel fuel "));
  const std::string input(250 * 1024, 'n');
  const std::string new_bytes = input + std::string(300 * 1024, 'z');
  const std::string first =
      old_bytes + record_text(written_words(2, true, 1, 1, "Hand edit "));
  const std::string second =
      old_bytes + record_text(written_words(3, true, 1, 1, "Second edit "));
  const std::string kExchange = "rename temp.txt>data.txt exchange";
  // Moves `bytes` over data.txt, as an editor's save or a sync tool does.
  const auto move_in = [](const std::string& bytes) {
    write_file("moved.txt", bytes);
    ASSERT_EQ(rename("moved.txt", "data.txt"), 0);
  };

  struct {
    const char* what;
    std::string stops;
    // The faults, from the calls of a run without them.
    std::function<std::string(const std::vector<shim_call>&)> faults;
    std::function<void(int)> at_stop;
    bool kept_one_before;  // data-kept-1.txt stands from an earlier pass
    std::string outcome;
    std::optional<std::string> data_after, temp_after, kept_after;
  } const cases[] = {
      {"edited in place before the exchange", kExchange,
       [](const auto&) { return std::string(); },
       [&](int) { std::ofstream("data.txt", std::ios::app) << "edit"; }, false,
       "target_edited", old_bytes + "edit", std::nullopt, std::nullopt},
      {"moved in before the exchange, the exchange back made", kExchange,
       [](const auto&) { return std::string(); }, [&](int) { move_in(first); },
       false, "target_replaced", first, std::nullopt, std::nullopt},
      {"the exchange back fails with EIO", kExchange,
       [](const auto& calls) {
         return std::to_string(
                    number_of(calls, "rename", "temp.txt>data.txt", 2)) +
                ":EIO";
       },
       [&](int) { move_in(first); }, false, "kept_after_move 1", new_bytes,
       std::nullopt, first},
      {"the exchange back fails with EBUSY, data-kept-1.txt taken", kExchange,
       [](const auto& calls) {
         return std::to_string(
                    number_of(calls, "rename", "temp.txt>data.txt", 2)) +
                ":EBUSY";
       },
       [&](int) { move_in(first); }, true, "kept_after_move 2", new_bytes,
       std::nullopt, first},
      {"the exchange back and the keeping move fail", kExchange,
       [](const auto& calls) {
         const std::size_t back =
             number_of(calls, "rename", "temp.txt>data.txt", 2);
         // The keeping move comes right after the failed exchange back and
         // the look at what data.txt then is.
         return std::to_string(back) + ":EIO," + std::to_string(back + 2) +
                ":EIO";
       },
       [&](int) { move_in(first); }, false, "kept_after_move 0", new_bytes,
       first, std::nullopt},
      // Where the file system has no exchange of two names, the move looks
      // at data.txt right before a plain rename.
      {"moved in, the exchange unavailable (EINVAL)", kExchange,
       [](const auto& calls) {
         return std::to_string(
                    number_of(calls, "rename", "temp.txt>data.txt", 1)) +
                ":EINVAL";
       },
       [&](int) { move_in(first); }, false, "target_replaced", first,
       std::nullopt, std::nullopt},
      {"edited in place, the exchange unavailable (EINVAL)", kExchange,
       [](const auto& calls) {
         return std::to_string(
                    number_of(calls, "rename", "temp.txt>data.txt", 1)) +
                ":EINVAL";
       },
       [&](int) { std::ofstream("data.txt", std::ios::app) << "edit"; }, false,
       "target_edited", old_bytes + "edit", std::nullopt, std::nullopt},
      {"unchanged, the exchange unavailable (EINVAL)", kExchange,
       [](const auto& calls) {
         return std::to_string(
                    number_of(calls, "rename", "temp.txt>data.txt", 1)) +
                ":EINVAL";
       },
       [](int) {}, false, "replaced", new_bytes, std::nullopt, std::nullopt},
      {"a second file moved in before the exchange back",
       kExchange + ";" + kExchange, [](const auto&) { return std::string(); },
       [&](int stop) { move_in(stop == 0 ? first : second); }, false,
       "kept_instead 1", first, std::nullopt, second},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto fresh = [&] {
      std::remove("temp.txt");
      std::remove("data-kept-1.txt");
      std::remove("data-kept-2.txt");
      write_file("data.txt", old_bytes);
      if (c.kept_one_before) write_file("data-kept-1.txt", "earlier\n");
    };
    fresh();
    const driver_run unbroken =
        run_stopped_driver(*preload, input, c.stops, "", c.at_stop);
    fresh();
    const driver_run run = run_stopped_driver(
        *preload, input, c.stops, c.faults(unbroken.calls), c.at_stop);
    EXPECT_EQ(run.said, c.outcome + "\n");
    EXPECT_EQ(read_file("data.txt"), c.data_after);
    EXPECT_EQ(read_file("temp.txt"), c.temp_after);
    EXPECT_EQ(
        read_file(c.kept_one_before ? "data-kept-2.txt" : "data-kept-1.txt"),
        c.kept_after);
    if (c.kept_one_before) {
      EXPECT_EQ(read_file("data-kept-1.txt"), "earlier\n");
    }
  }
}

}  // namespace
}  // namespace pol::testing
