// An operator's edited copy of data.txt (records added by hand at its end)
// moved over data.txt at a random moment while a copy of the program changes
// the store: the change commits only to the file it read. An add that says
// it is done has its record once in data.txt, numbered after the records
// added by hand; a pass that says it is done has its change in data.txt, the
// hand edit kept; a change refused because data.txt was replaced leaves the
// moved copy as it is, and the file it read too. A change done before the
// move is lost under the copy: that is the copy's own staleness, counted
// and not failed.
//
// The copy is moved by exchanging the two names, which the program sees as
// a move over data.txt, so that the test learns which file the move took
// the place of: the one the change read, or the one it made.
//
// POL_STOCK_REPLACEMENT_MOVES sets how many moves each test makes during a
// change: 40, or 1 under memcheck.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/program_texts.h"
#include "support/run_program.h"
#include "support/store_changes.h"
#include "support/store_records.h"
#include "support/test_folder.h"
#include "support/time_bounds.h"

namespace pol::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kRecords = 100000;
constexpr std::uint32_t kHandAdded = 3;
constexpr char kCopy[] = "edited.txt";
constexpr unsigned kTimeLimitSeconds =
    static_cast<unsigned>(kHangBound.count());

// ---------------------------------------------------------------------------
// The store, the hand-edited copy, and what the commands make of them.

using records = stored_records;

records initial_records() { return numbered_records(kRecords); }

// The initial records with kHandAdded more at their end, numbered on.
records edited_records() {
  records store = initial_records();
  for (std::uint32_t k = 1; k <= kHandAdded; ++k) {
    store.push_back(
        {kRecords + k, false, 70, 10 * k, "Hand edit " + std::to_string(k)});
  }
  return store;
}

// One change tried during moves: its input, and what it makes of a store.
using change = store_change;

std::vector<change> adds() { return {add_change(kDataReplaced)}; }

std::vector<change> passes() { return pass_changes(kDataReplaced); }

// ---------------------------------------------------------------------------
// The moves.

int moves_asked() {
  return tries_asked("POL_STOCK_REPLACEMENT_MOVES",
                     tested_program().under_memcheck ? 1 : 40);
}

// Moves kCopy over data.txt, the file that data.txt named taking the name
// kCopy. False, with errno set, when the names cannot be exchanged.
bool move_copy_over_data_file() {
  return renameat2(AT_FDCWD, kCopy, AT_FDCWD, "data.txt", RENAME_EXCHANGE) == 0;
}

// Nothing when this system exchanges two names in a test folder, else why
// it does not.
std::optional<std::string> exchange_unavailable() {
  test_folder folder;
  write_file("data.txt", "");
  write_file(kCopy, "");
  if (move_copy_over_data_file()) return std::nullopt;
  return std::string("the tests' file system cannot exchange two names: ") +
         std::strerror(errno);
}

// What `text` (data.txt) holds, in short: its records, the numbers that
// stand more than once, whether the hand edit is in it.
std::string summary_of(const std::optional<std::string>& text) {
  if (!text) return "no data.txt";
  std::vector<std::uint32_t> numbers;
  std::size_t at = 0;
  while (at < text->size()) {
    numbers.push_back(static_cast<std::uint32_t>(
        std::strtoul(text->c_str() + at, nullptr, 10)));
    // Past the record's three lines.
    for (int line = 0; line < 3 && at < text->size(); ++line) {
      at = std::min(text->find('\n', at), text->size()) + 1;
    }
  }
  std::sort(numbers.begin(), numbers.end());
  std::string twice;
  for (std::size_t k = 1; k < numbers.size(); ++k) {
    if (numbers[k] == numbers[k - 1]) {
      twice.append(" ").append(std::to_string(numbers[k]));
    }
  }
  const std::string hand = "\nHand edit " + std::to_string(kHandAdded);
  const bool hand_edit = text->find(hand + "\n") != std::string::npos ||
                         text->find(hand + " \n") != std::string::npos;
  return std::to_string(numbers.size()) + " records, numbers given twice:" +
         (twice.empty() ? std::string(" none") : twice) + ", the hand edit " +
         (hand_edit ? "kept" : "gone");
}

struct tally {
  int runs = 0;
  int moves_during = 0;
  int done_in_copy = 0;      // done on the moved copy: moved before it read
  int done_before_move = 0;  // the copy's own staleness
  int refused_for_move = 0;
  int failures = 0;
};

// Runs `changes` in turn over the store while the copy is moved over
// data.txt at a random moment of each run, until `moves_asked()` moves came
// while the program ran. Checks every report against data.txt.
void move_during_changes(const std::vector<change>& changes) {
  if (std::optional<std::string> why = exchange_unavailable()) {
    GTEST_SKIP() << *why;
  }
  const records before = initial_records();
  const records edited = edited_records();
  const std::string before_text = store_text(before);
  const std::string edited_text = store_text(edited);
  // data.txt as each change makes it of the copy and of the old store.
  struct expected_texts {
    std::string on_copy;
    std::string on_old;
  };
  std::vector<expected_texts> expected_of;
  for (const change& c : changes) {
    records on_copy = edited;
    if (c.rewrites) {
      for (stored_record& r : on_copy) {
        if (r.number > kRecords) r.name += ' ';
      }
    }
    c.apply(&on_copy);
    records on_old = before;
    c.apply(&on_old);
    expected_of.push_back({store_text(on_copy), store_text(on_old)});
  }
  run_options options;
  options.time_limit_seconds = kTimeLimitSeconds;

  // How long one run takes here, so that the moves fall across a run.
  std::chrono::steady_clock::duration span{};
  {
    test_folder folder;
    write_file("data.txt", before_text);
    const change& plain = changes.front();
    const auto start = std::chrono::steady_clock::now();
    const run_result result = run_program(plain.input, options);
    span = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(as_compared(result.output), plain.done);
  }

  const int wanted = moves_asked();
  std::mt19937 random(20241224);
  tally counts;
  const auto fail = [&counts](const std::string& why) {
    if (++counts.failures <= 10) ADD_FAILURE() << why;
  };
  for (int trial = 0;
       counts.moves_during < wanted && counts.runs < 10 * wanted + 10;
       ++trial) {
    ++counts.runs;
    const std::size_t k = static_cast<std::size_t>(trial) % changes.size();
    const change& c = changes[k];
    const std::string what = c.name + ", run " + std::to_string(trial);
    test_folder folder;
    write_file("data.txt", before_text);
    write_file(kCopy, edited_text);
    const auto delay =
        std::chrono::nanoseconds(std::uniform_int_distribution<std::int64_t>(
            0, std::chrono::nanoseconds(span).count() * 3 / 4)(random));

    running_program program(c.input, options);
    std::this_thread::sleep_for(delay);
    ASSERT_TRUE(move_copy_over_data_file()) << std::strerror(errno);
    // Running after the move, so running at it.
    const bool during = still_running(program.pid());
    const run_result result = program.finish();
    if (during) ++counts.moves_during;

    const std::optional<std::string> now =
        as_compared_file(read_file("data.txt"));
    // The file that the move took the place of.
    const std::optional<std::string> replaced =
        as_compared_file(read_file(kCopy));
    const std::string output = as_compared(result.output);
    const expected_texts& expected = expected_of[k];
    if (file_exists("temp.txt")) fail(what + ": temp.txt was left behind");
    if (output == c.done) {
      if (now == expected.on_copy) {
        ++counts.done_in_copy;
      } else if (now == edited_text && replaced == expected.on_old) {
        ++counts.done_before_move;
      } else {
        fail(what + ": said done, but data.txt holds neither the change " +
             "with the hand edit, nor the hand edit alone with the change " +
             "in the file it replaced: " + summary_of(now));
      }
    } else if (output == c.refused ||
               output == after_menu(c.dialogue,
                                    cat(kDataEdited, c.not_done, kPause))) {
      // Seldom (about one move in a thousand) the change opened the moved
      // copy as the exchange was made, and the exchange then set the copy's
      // status-change time: it refuses it as edited. Nothing is changed
      // either way.
      ++counts.refused_for_move;
      if (now != edited_text) {
        fail(what + ": refused, but the moved copy was changed");
      }
      if (replaced != before_text) {
        fail(what + ": refused, but the file it read was changed");
      }
    } else {
      fail(what + ": said neither done nor refused for the move: " + output);
    }
  }

  std::cout
      << counts.runs << " runs, " << counts.moves_during
      << " moves during a change: " << counts.done_in_copy
      << " done on the moved copy, " << counts.refused_for_move
      << " refused for the move, " << counts.done_before_move
      << " done before the move (lost to the copy's staleness); "
      << counts.failures << " failures; a run alone takes "
      << std::chrono::duration_cast<std::chrono::milliseconds>(span).count()
      << " ms\n";
  EXPECT_GE(counts.moves_during, wanted)
      << "the moves came after the runs had ended";
  EXPECT_EQ(counts.failures, 0);
}

TEST(data_file_moved_over, during_adds_no_number_is_given_twice) {
  move_during_changes(adds());
}

TEST(data_file_moved_over, during_passes_no_hand_edit_is_undone) {
  if (tested_program().is_windows_build) {
    // Windows has no exchange of two names: a pass looks at data.txt right
    // before its move, and wine makes that look and the move of several
    // calls through its server each, a window that moves from outside were
    // seen to fall into (2 of 46 runs). The look is tested under wine by
    // the platform's own tests (tests/platform/files_windows_test.cpp).
    GTEST_SKIP() << "on Windows (wine) the look at data.txt and the move "
                    "are two calls, with a window between them";
  }
  move_during_changes(passes());
}

}  // namespace
}  // namespace pol::testing
