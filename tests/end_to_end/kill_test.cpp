// The built program killed with SIGKILL in the middle of rewrite passes over
// a large data.txt, many times at varied moments: data.txt is afterwards
// always either the whole old file or the whole new one.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/record_text.h"
#include "support/run_program.h"
#include "support/test_folder.h"

namespace pol::testing {
namespace {

constexpr std::uint32_t kRecords = 100000;
// At least this many kills, and more while their waits fit in kWaitBudget.
constexpr int kFewestKills = 40;
constexpr int kMostKills = 60;
// Past those, at most this many more while an outcome is still unseen: each
// is as short as a run, and a loaded machine can make the window in which a
// kill leaves a copy of the store narrow.
constexpr int kMostExtraKills = 300;
constexpr std::chrono::seconds kWaitBudget{20};

// The data file exactly as the program writes it, so that a pass that adds
// volume to one record changes only that record's bytes. Every volume has
// four digits, and keeps them through the few liters the test adds, so each
// record's volume stays at the place stored in `volume_at`.
std::string store_text(std::vector<std::size_t>* volume_at) {
  std::string text;
  text.reserve(kRecords * 40);
  for (std::uint32_t k = 1; k <= kRecords; ++k) {
    const record_words words =
        written_words(k, k % 2 == 1, k % 997, 1000 + k % 5000,
                      "Grade " + std::to_string(k) + " oil ");
    volume_at->push_back(text.size() + number_line(words).size() -
                         words.volume.size());
    text += record_text(words);
  }
  return text;
}

// `text` with one liter more in the record whose volume stands at `at`.
std::string with_one_liter_more(const std::string& text, std::size_t at) {
  std::string changed = text;
  const std::string volume = std::to_string(std::stoul(text.substr(at, 4)) + 1);
  EXPECT_EQ(volume.size(), 4u);
  changed.replace(at, 4, volume);
  return changed;
}

// Adds 1 liter to record `number` (the program's "5", number, "1").
std::string add_one_liter_input(std::uint32_t number) {
  return "5\n" + std::to_string(number) + "\n1\n";
}

// True when `name` is a file holding at least one byte.
bool holds_bytes(const std::string& name) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(name, error);
  return !error && size > 0;
}

class kill_test : public in_test_folder {};

TEST_F(kill_test, data_file_is_always_the_old_or_the_new_one) {
  if (tested_program().under_memcheck) {
    GTEST_SKIP() << "a killed program ends before memcheck can report on it, "
                    "and the kill times would measure valgrind, not the "
                    "program";
  }
  std::vector<std::size_t> volume_at;
  std::string current = store_text(&volume_at);
  write_file("data.txt", current);
  std::mt19937 random(20261220);
  std::uniform_int_distribution<std::uint32_t> pick_record(1, kRecords);

  // How long one whole run takes here, from start to exit: the slowest of a
  // few runs that are left to finish.
  std::chrono::steady_clock::duration pass{};
  for (int run = 0; run < 3; ++run) {
    const std::uint32_t number = pick_record(random);
    const auto start = std::chrono::steady_clock::now();
    running_program program(add_one_liter_input(number));
    const int status = program.wait();
    pass = std::max(pass, std::chrono::steady_clock::now() - start);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    current = with_one_liter_more(current, volume_at[number - 1]);
    ASSERT_TRUE(as_compared_file(read_file("data.txt")) == current)
        << "an unkilled run did not add the liter";
  }

  // The kill delays spread evenly from 0 to half again the length of a whole
  // run, each at a random place in its slot, in random order.
  const auto horizon = pass * 3 / 2;
  const std::chrono::steady_clock::duration mean_wait =
      std::max<std::chrono::steady_clock::duration>(
          horizon / 2, std::chrono::milliseconds(1));
  const int kills = std::clamp(static_cast<int>(kWaitBudget / mean_wait),
                               kFewestKills, kMostKills);
  std::uniform_real_distribution<double> within_slot(0.0, 1.0);
  std::vector<std::chrono::steady_clock::duration> delays;
  for (int i = 0; i < kills; ++i) {
    delays.push_back(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            horizon * ((i + within_slot(random)) / kills)));
  }
  std::shuffle(delays.begin(), delays.end(), random);

  int old_seen = 0;
  int new_seen = 0;
  int killed_while_copying = 0;
  const auto every_outcome_seen = [&] {
    return old_seen > 0 && new_seen > 0 && killed_while_copying > 0;
  };
  // Past the planned kills, more at random delays until every outcome has
  // been seen: where starting the program takes most of a run (a program
  // under a runner), the copy is written in a narrow window.
  for (int i = 0;
       i < kills || (!every_outcome_seen() && i < kills + kMostExtraKills);
       ++i) {
    const std::chrono::steady_clock::duration delay =
        i < kills
            ? delays[i]
            : std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                  horizon * within_slot(random));
    const std::uint32_t number = pick_record(random);
    const std::string& before = current;
    std::string after = with_one_liter_more(current, volume_at[number - 1]);

    // A copy left by an earlier kill; the program must not carry it into
    // data.txt, and it must not be counted as this run's.
    const bool copy_left_before = holds_bytes("temp.txt");
    int status = 0;
    {
      running_program program(add_one_liter_input(number));
      std::this_thread::sleep_for(delay);
      status = program.kill_and_wait(SIGKILL);
    }

    const std::optional<std::string> data =
        as_compared_file(read_file("data.txt"));
    const auto delay_us =
        std::chrono::duration_cast<std::chrono::microseconds>(delay).count();
    if (data == after) {
      ++new_seen;
      current = std::move(after);
    } else if (data == before) {
      ++old_seen;
      EXPECT_FALSE(WIFEXITED(status))
          << "a run that ended by itself left data.txt unchanged";
      if (!copy_left_before && holds_bytes("temp.txt")) {
        ++killed_while_copying;
      }
    } else {
      ADD_FAILURE() << "kill " << i << " after " << delay_us
                    << " us, adding to record " << number
                    << ": data.txt is neither the old nor the new file ("
                    << (data ? std::to_string(data->size()) + " bytes"
                             : std::string("missing"))
                    << ", old and new have " << before.size() << " and "
                    << after.size() << ")";
      return;
    }
  }

  const auto pass_us =
      std::chrono::duration_cast<std::chrono::microseconds>(pass).count();
  std::cout << "one run: " << pass_us << " us; " << old_seen + new_seen
            << " kills: " << old_seen << " left the old file ("
            << killed_while_copying << " of them while temp.txt was written), "
            << new_seen << " the new one\n";
  RecordProperty("old_seen", old_seen);
  RecordProperty("new_seen", new_seen);
  RecordProperty("killed_while_copying", killed_while_copying);
  // Kills landed on both sides of the moment data.txt is replaced, and some
  // while the copy was being written.
  EXPECT_GE(old_seen, 1);
  EXPECT_GE(new_seen, 1);
  EXPECT_GE(killed_while_copying, 1);
}

}  // namespace
}  // namespace pol::testing
