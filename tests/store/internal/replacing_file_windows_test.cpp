// Replacing a file whole on Windows, where a file that another program has
// open cannot be moved over: the move is tried again until the deadline, and
// then the target is left as it was and the temp file removed; a target let
// go of in the meantime is replaced.
#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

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

}  // namespace
}  // namespace pol
