// Replacing a file whole on Windows, where a file that another program has
// open cannot be moved over: the move is tried again until the deadline, and
// then the target is left as it was and the temp file removed; a target let
// go of in the meantime is replaced. And a program that moves its own copy
// over the target, trying again until it succeeds, at random moments of a
// replacement of the file read: its copy is never lost.
#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "store/internal/replacing_file.h"

namespace pol {
namespace {

namespace fs = std::filesystem;
using std::chrono::steady_clock;

constexpr char kTarget[] = "data.txt";
constexpr char kTemp[] = "temp.txt";
const std::string kOld = "old\r\n";
const std::string kNew = "new\r\n";

// How long the target is kept open in the case that lets go of it: the
// deadline is far beyond, so that a slow machine cannot make it pass first.
constexpr DWORD kHeldMilliseconds = 300;
constexpr auto kFarDeadline = std::chrono::seconds(60);
constexpr auto kShortDeadline = std::chrono::milliseconds(300);

std::string bytes_of(const char* name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs each test in a new folder of its own under the temporary folder,
// with the target holding kOld and open for reading, as a list keeps it.
class replacing_file_windows : public ::testing::Test {
 protected:
  replacing_file_windows() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = fs::temp_directory_path() /
              (std::string("pol-stock-replacing-") + info->name());
    fs::remove_all(folder_);
    fs::create_directory(folder_);
    previous_ = fs::current_path();
    fs::current_path(folder_);
    std::ofstream(kTarget, std::ios::binary) << kOld;
  }
  ~replacing_file_windows() override {
    static_cast<void>(reader_.close());
    fs::current_path(previous_);
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // Makes a replacement of the target with kNew, ready to be committed.
  void prepare(file_replacement* replacement) {
    ASSERT_EQ(platform::file::open_for_reading(kTarget, &reader_),
              platform::open_status::opened);
    ASSERT_FALSE(replacement->create());
    ASSERT_TRUE(replacement->write(kNew));
  }

  platform::file reader_;

 private:
  fs::path folder_;
  fs::path previous_;
};

TEST_F(replacing_file_windows, target_kept_open_until_the_deadline_stays) {
  file_replacement replacement(kTarget, kTemp, [] { return true; });
  prepare(&replacement);
  const auto started = steady_clock::now();
  EXPECT_EQ(replacement.commit(started + kShortDeadline),
            replacement_failure::target_in_use);
  // Never given up before the deadline.
  EXPECT_GE(steady_clock::now() - started, kShortDeadline);
  static_cast<void>(reader_.close());
  EXPECT_EQ(bytes_of(kTarget), kOld);
  EXPECT_FALSE(fs::exists(kTemp));
}

DWORD WINAPI close_later(void* file) {
  Sleep(kHeldMilliseconds);
  static_cast<void>(static_cast<platform::file*>(file)->close());
  return 0;
}

TEST_F(replacing_file_windows, target_let_go_of_before_the_deadline_is_moved) {
  file_replacement replacement(kTarget, kTemp, [] { return true; });
  prepare(&replacement);
  const HANDLE closer =
      CreateThread(nullptr, 0, close_later, &reader_, 0, nullptr);
  ASSERT_NE(closer, nullptr);
  const std::optional<replacement_failure> failure =
      replacement.commit(steady_clock::now() + kFarDeadline);
  WaitForSingleObject(closer, INFINITE);
  CloseHandle(closer);
  EXPECT_EQ(failure, std::nullopt);
  EXPECT_EQ(bytes_of(kTarget), kNew);
  EXPECT_FALSE(fs::exists(kTemp));
}

// The files a mover moves over the target, one a try.
struct mover_task {
  std::string copy;  // the file moved over the target
  DWORD delay_microseconds;
  bool moved = false;
};

// Waits the task's delay, then moves its copy over the target, again and
// again until the system lets it, as sync and backup tools do.
DWORD WINAPI move_copy_over_target(void* task_pointer) {
  auto* task = static_cast<mover_task*>(task_pointer);
  LARGE_INTEGER frequency;
  LARGE_INTEGER start;
  LARGE_INTEGER now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  do {
    QueryPerformanceCounter(&now);
  } while ((now.QuadPart - start.QuadPart) * 1000000 / frequency.QuadPart <
           task->delay_microseconds);
  const auto gives_up = steady_clock::now() + std::chrono::seconds(20);
  while (steady_clock::now() < gives_up) {
    if (MoveFileExA(task->copy.c_str(), kTarget, MOVEFILE_REPLACE_EXISTING) !=
        0) {
      task->moved = true;
      return 0;
    }
    Sleep(0);
  }
  return 0;
}

// The bytes of every file of the folder whose name begins with "data-kept-".
std::vector<std::string> kept_files() {
  std::vector<std::string> kept;
  for (const auto& entry : fs::directory_iterator(".")) {
    if (entry.path().filename().string().rfind("data-kept-", 0) == 0) {
      kept.push_back(bytes_of(entry.path().string().c_str()));
    }
  }
  return kept;
}

TEST_F(replacing_file_windows, a_copy_moved_over_the_target_is_never_lost) {
  constexpr int kTries = 100;
  const std::string new_bytes(512 * 1024, 'n');
  // How long a replacement takes here, to spread the moves over.
  const auto replace_once = [&](mover_task* task) {
    std::ofstream(kTarget, std::ios::binary) << kOld;
    platform::file read;
    EXPECT_EQ(platform::file::open_for_reading(kTarget, &read),
              platform::open_status::opened);
    platform::file_state as_read;
    EXPECT_TRUE(read.state(&as_read));
    file_replacement replacement(kTarget, kTemp, [] { return true; });
    EXPECT_FALSE(replacement.create());
    HANDLE mover = nullptr;
    if (task != nullptr) {
      mover = CreateThread(nullptr, 0, move_copy_over_target, task, 0, nullptr);
      EXPECT_NE(mover, nullptr);
    }
    replacement.replace_only(std::move(read), as_read);
    EXPECT_TRUE(replacement.write(new_bytes));
    const std::optional<replacement_failure> failure =
        replacement.commit(steady_clock::now() + kFarDeadline);
    if (mover != nullptr) {
      WaitForSingleObject(mover, INFINITE);
      CloseHandle(mover);
    }
    return std::pair(failure, replacement.kept());
  };
  const auto started = steady_clock::now();
  replace_once(nullptr);
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
                        steady_clock::now() - started)
                        .count();
  ASSERT_EQ(bytes_of(kTarget), new_bytes);

  std::map<std::string, int> outcomes;
  int lost = 0;
  std::uint32_t seed = 29;
  for (int i = 0; i < kTries; ++i) {
    SCOPED_TRACE("try " + std::to_string(i));
    for (const char* name :
         {"data-kept-1.txt", "data-kept-2.txt", "data-kept-3.txt", kTemp}) {
      static_cast<void>(DeleteFileA(name));
    }
    const std::string edit = kOld + "hand edit " + std::to_string(i) + "\r\n";
    std::ofstream("copy.txt", std::ios::binary) << edit;
    seed = seed * 1664525u + 1013904223u;
    mover_task task{"copy.txt",
                    static_cast<DWORD>((seed >> 8) % (2 * took + 1))};
    const auto [failure, kept] = replace_once(&task);
    EXPECT_TRUE(task.moved);
    std::string outcome = "replaced";
    if (failure == replacement_failure::target_replaced) {
      outcome = "target_replaced";
    } else if (failure == replacement_failure::kept_instead ||
               failure == replacement_failure::kept_after_move) {
      outcome = "kept";
      EXPECT_EQ(
          bytes_of(("data-kept-" + std::to_string(kept) + ".txt").c_str()),
          edit);
    } else if (failure) {
      outcome = "other";
    }
    ++outcomes[outcome];
    // The copy stands as the target, or is kept.
    const std::vector<std::string> kept_bytes = kept_files();
    const bool found = bytes_of(kTarget) == edit ||
                       std::find(kept_bytes.begin(), kept_bytes.end(), edit) !=
                           kept_bytes.end();
    EXPECT_TRUE(found) << "the moved copy is lost after " << outcome;
    if (!found) ++lost;
  }
  for (const auto& [outcome, count] : outcomes) {
    std::printf("%s: %d\n", outcome.c_str(), count);
  }
  std::printf("lost: %d of %d\n", lost, kTries);
}

}  // namespace
}  // namespace pol
