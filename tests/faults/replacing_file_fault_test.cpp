// file_replacement under a fault at each of its steps, through the fault
// shim: a small program (replace_driver.cpp) replaces data.txt through
// temp.txt, and each call it makes on temp.txt or the folder fails in turn.
// Whatever fails, data.txt holds its old bytes or all the new ones, the
// failure is the one the step gives, and temp.txt is gone, empty, or left
// to whoever has taken it over, as the replacement says.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "faults/shim.h"
#include "support/run_program.h"
#include "support/test_folder.h"

namespace pol::testing {
namespace {

enum class temp_after { gone, as_written };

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
    {"fchmod", "temp.txt", "EPERM", "temp_unwritable", temp_after::gone},
    {"fchown", "temp.txt", "EPERM", "replaced", temp_after::gone},
    {"write", "temp.txt", "EIO", "temp_unwritable", temp_after::gone},
    {"write", "temp.txt", "ENOSPC", "temp_unwritable", temp_after::gone},
    {"write", "temp.txt", "short", "replaced", temp_after::gone},
    {"write", "temp.txt", "EINTR", "replaced", temp_after::gone},
    {"fsync", "temp.txt", "EIO", "temp_unwritable", temp_after::gone},
    {"fsync", "temp.txt", "EINTR", "replaced", temp_after::gone},
    // The look that tells whether temp.txt is still the file written:
    // when it fails, temp.txt may be another copy's, and is left alone.
    {"fstat", "temp.txt", "EIO", "not_allowed", temp_after::as_written},
    {"lstat", "temp.txt", "EIO", "not_allowed", temp_after::as_written},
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
  const std::string old_bytes = "1 1 45 1000\nDiesel fuel \n<br/>\n";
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
        case temp_after::as_written:
          EXPECT_TRUE(read_file("temp.txt") == new_bytes);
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

}  // namespace
}  // namespace pol::testing
