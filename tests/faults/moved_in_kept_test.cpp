// A pass whose move finds a file moved over data.txt and cannot give it the
// name back: the copy of the program is stopped (SIGSTOP, by the fault shim)
// right before its exchange of temp.txt and data.txt, an operator's edited
// copy is moved over data.txt, and the exchange back fails (EIO, EBUSY), or
// a second edited copy is moved in right before it. The file moved in is
// kept as data-kept-1.txt, never removed, and the message says where and
// what data.txt holds.
//
// The stops and faults come from tests/faults/fault_shim.c, preloaded into
// the program.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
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

constexpr unsigned kTimeLimitSeconds =
    static_cast<unsigned>(kHangBound.count());
constexpr auto kStepLimit = kHangBound;
constexpr char kExchange[] = "rename temp.txt>data.txt exchange";

// A fuel record as a pass writes it, its name line ending in a blank.
std::string fuel_record(std::uint32_t number, std::uint32_t volume,
                        const std::string& name) {
  return record_text(written_words(number, true, 45, volume, name + " "));
}

std::string store_text(std::uint32_t volume_of_1) {
  return fuel_record(1, volume_of_1, "Diesel fuel") +
         fuel_record(2, 7, "Motor oil");
}

// The store as read, with a record added by hand.
std::string edited(const std::string& name) {
  return store_text(100) + fuel_record(3, 1, name);
}

// Moves `bytes` over data.txt, as an editor's save or a sync tool does.
void move_in(const std::string& bytes) {
  write_file("moved.txt", bytes);
  ASSERT_EQ(rename("moved.txt", "data.txt"), 0);
}

// The number (from 1) of the second rename of temp.txt and data.txt in the
// shim's log `log`, or 0.
std::size_t exchange_back_in(const std::string& log) {
  const std::string text = read_file(log).value_or("");
  std::size_t at = 0;
  int seen = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.find(" rename temp.txt>data.txt ") != std::string::npos &&
        ++seen == 2) {
      return std::stoul(line);
    }
  }
  return 0;
}

class moved_in_kept : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    const std::optional<std::string> list = preload_list(&why);
    if (!list) GTEST_SKIP() << why;
    preload_ = *list;
  }

  // Adds 10 to the volume of record 1, stopped at each of `stops`, where
  // `at_stop` is called with the stop's index; `faults` as the shim takes
  // them, `log` its log. Gives what the program said.
  std::string add_volume(const std::string& stops, const std::string& faults,
                         const std::string& log,
                         const std::function<void(int)>& at_stop) const {
    run_options options;
    options.time_limit_seconds = kTimeLimitSeconds;
    options.environment = {
        "LD_PRELOAD=" + preload_, "POL_STOCK_STOP_AT=" + stops,
        "POL_STOCK_FAULTS=" + faults, "POL_STOCK_FAULT_LOG=" + log};
    running_program program("5\n1\n10\n0\n", options);
    for (int stop = 0; program.wait_for_stop(kStepLimit); ++stop) {
      at_stop(stop);
      program.resume();
    }
    return program.finish().output;
  }

  std::string preload_;
};

TEST_F(moved_in_kept, a_file_moved_in_that_cannot_have_the_name_back_is_kept) {
  const std::string first = edited("Hand edit");
  const std::string second = edited("Second hand edit");
  struct {
    const char* what;
    std::string stops;
    const char* error;  // at the exchange back; nullptr: none
    std::string said;
    std::string data_after;
    std::string kept_after;
  } const cases[] = {
      {"the exchange back fails with EIO", kExchange, "EIO",
       cat(kMovedInKeptChangeSaved, "data-kept-1.txt", kChangeSavedAnyway),
       store_text(110), first},
      {"the exchange back fails with EBUSY", kExchange, "EBUSY",
       cat(kMovedInKeptChangeSaved, "data-kept-1.txt", kChangeSavedAnyway),
       store_text(110), first},
      {"a second copy moved in before the exchange back",
       std::string(kExchange) + ";" + kExchange, nullptr,
       cat(kMovedInKept, "data-kept-1.txt", kNothingChanged), first, second},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test_folder folder;
    const auto at_stop = [&](int stop) { move_in(stop == 0 ? first : second); };
    std::string faults;
    if (c.error != nullptr) {
      // The exchange back is found in a run without the fault.
      write_file("data.txt", store_text(100));
      const std::string log = folder.path() + "/calls.log";
      add_volume(c.stops, "", log, at_stop);
      const std::size_t back = exchange_back_in(log);
      ASSERT_NE(back, 0u) << "no exchange back";
      faults = std::to_string(back) + ":" + c.error;
      std::remove(log.c_str());
      std::remove("data-kept-1.txt");
    }
    write_file("data.txt", store_text(100));
    const std::string said = add_volume(c.stops, faults, "/dev/null", at_stop);
    EXPECT_NE(as_compared(said).find(c.said), std::string::npos) << said;
    EXPECT_EQ(read_file("data.txt"), c.data_after);
    EXPECT_EQ(read_file("data-kept-1.txt"), c.kept_after);
    EXPECT_FALSE(file_exists("temp.txt"));
  }
}

}  // namespace
}  // namespace pol::testing
