// The Windows build beside a program that moves its own edited copy of
// data.txt over it, trying again until the system lets it, as sync and
// backup tools do (tests/windows/mover.cpp, named by POL_STOCK_MOVER), at
// random moments of a pass: 100 tries, each a pass and a mover started
// together, the mover after a random delay. The copy's hand edit is never
// lost: it ends in data.txt or in a kept data-kept-<k>.txt, and the pass's
// message is one that tells what happened. Runs only against the Windows
// build, with the mover given.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/program_texts.h"
#include "support/record_text.h"
#include "support/run_program.h"
#include "support/test_folder.h"
#include "support/time_bounds.h"

extern char** environ;

namespace pol::testing {
namespace {

constexpr int kTries = 100;
// Enough records that the pass takes a while under wine.
constexpr std::uint32_t kRecords = 20000;
constexpr unsigned kTimeLimitSeconds =
    static_cast<unsigned>(kHangBound.count());

std::string fuel_record(std::uint32_t number, const std::string& name) {
  return record_text(written_words(number, true, 45, 100, name + " "));
}

std::string store_text() {
  std::string text;
  for (std::uint32_t k = 1; k <= kRecords; ++k) {
    text += fuel_record(k, "Grade " + std::to_string(k));
  }
  return text;
}

// Starts the mover under the program's runner, moving `copy` after `delay`
// milliseconds. Gives its process, or -1.
pid_t start_mover(const std::string& mover, const std::string& copy,
                  long delay) {
  std::vector<std::string> words = tested_program().runner;
  words.push_back(mover);
  words.push_back(copy);
  words.push_back(std::to_string(delay));
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) !=
      0) {
    pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The file names in the current folder that begin with "data-kept-".
std::vector<std::string> kept_files() {
  std::vector<std::string> kept;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("data-kept-", 0) == 0) kept.push_back(name);
  }
  return kept;
}

TEST(windows_mover, a_copy_moved_in_at_any_moment_of_a_pass_is_never_lost) {
  const char* mover = std::getenv("POL_STOCK_MOVER");
  if (!tested_program().is_windows_build || mover == nullptr) {
    GTEST_SKIP() << "runs against the Windows build, with POL_STOCK_MOVER "
                    "naming the mover built beside it";
  }
  const std::string store = store_text();
  const std::string pass = "5\n1\n10\n0\n";
  run_options options;
  options.time_limit_seconds = kTimeLimitSeconds;
  // How long a whole run of the pass takes, the longest of a few, to spread
  // the moves over.
  long took_ms = 0;
  for (int run = 0; run < 3; ++run) {
    test_folder folder;
    write_file("data.txt", store);
    const auto started = std::chrono::steady_clock::now();
    run_program(pass, options);
    took_ms = std::max(
        took_ms,
        static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - started)
                              .count()));
  }
  std::map<std::string, int> outcomes;
  int lost = 0;
  std::uint32_t seed = 29;
  for (int i = 0; i < kTries; ++i) {
    SCOPED_TRACE("try " + std::to_string(i));
    test_folder folder;
    write_file("data.txt", store);
    const std::string edit = "Hand edit " + std::to_string(i);
    write_file("copy.txt", store + fuel_record(kRecords + 1, edit));
    seed = seed * 1664525u + 1013904223u;
    const long delay = static_cast<long>((seed >> 8) % (took_ms + 1));
    running_program program(pass, options);
    const pid_t moving = start_mover(mover, "copy.txt", delay);
    ASSERT_GT(moving, 0);
    const std::string said = as_compared(program.finish().output);
    int status = 0;
    ASSERT_EQ(waitpid(moving, &status, 0), moving);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the mover gave up";

    std::string outcome = "other";
    if (said.find(kVolumeAdded) != std::string::npos) {
      outcome = "added";
    } else if (said.find(cat(kDataReplaced, kNothingChanged)) !=
               std::string::npos) {
      outcome = "replaced during the change";
    } else if (said.find(kMovedInKept) != std::string::npos ||
               said.find(kMovedInKeptChangeSaved) != std::string::npos) {
      outcome = "kept";
    }
    EXPECT_NE(outcome, "other") << said;
    ++outcomes[outcome];
    bool found =
        as_compared_file(read_file("data.txt")).value_or("").find(edit) !=
        std::string::npos;
    for (const std::string& kept : kept_files()) {
      const bool in_it =
          read_file(kept).value_or("").find(edit) != std::string::npos;
      // A kept file is named by the message.
      if (in_it) {
        EXPECT_NE(said.find(kept), std::string::npos) << said;
      }
      found = found || in_it;
    }
    EXPECT_TRUE(found) << "the hand edit is lost after: " << said;
    if (!found) ++lost;
  }
  for (const auto& [outcome, count] : outcomes) {
    std::printf("%s: %d\n", outcome.c_str(), count);
  }
  std::printf("hand edits lost: %d of %d (moves spread over %ld ms)\n", lost,
              kTries, took_ms);
}

}  // namespace
}  // namespace pol::testing
