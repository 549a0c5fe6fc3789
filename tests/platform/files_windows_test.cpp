// The Windows file operations: bytes go to and from files untranslated (CR
// LF, byte 0x1A), reads at an offset keep the position, a replace moves over
// an existing file in one step or changes nothing, and "this very file"
// tells a file from another one; only a file on a disk opens for reading,
// and the read-only attribute makes a file read-only.
#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/files.h"

namespace pol::platform {
namespace {

namespace fs = std::filesystem;

// Runs each test in a new folder of its own under the temporary folder.
class files_test : public ::testing::Test {
 protected:
  files_test() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = fs::temp_directory_path() /
              (std::string("pol-stock-files-") + info->name());
    fs::remove_all(folder_);
    fs::create_directory(folder_);
    previous_ = fs::current_path();
    fs::current_path(folder_);
  }
  ~files_test() override {
    fs::current_path(previous_);
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  static void put(const char* name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }
  static std::string bytes_of(const char* name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  fs::path folder_;
  fs::path previous_;
};

// Everything `f` holds from its position on.
std::string read_rest(file& f) {
  std::string bytes;
  char buffer[7];  // small, so that reads end in the middle of the bytes
  std::size_t got = 0;
  while (f.read(buffer, sizeof buffer, &got) && got > 0) {
    bytes.append(buffer, got);
  }
  return bytes;
}

TEST_F(files_test, text_files_end_their_lines_with_cr_lf) {
  EXPECT_EQ(text_line_break(), "\r\n");
}

TEST_F(files_test, bytes_are_read_and_written_untranslated) {
  const std::string bytes = "1 1 45 1000\r\nFuel\x1A mix\n<br/>\r\n\x1A\r";
  {
    file f;
    ASSERT_EQ(file::open_new("data.txt", &f), open_status::opened);
    ASSERT_TRUE(f.write_all(bytes.data(), bytes.size()));
    ASSERT_TRUE(f.sync());
    ASSERT_TRUE(f.close());
  }
  EXPECT_EQ(bytes_of("data.txt"), bytes);
  file f;
  ASSERT_EQ(file::open_for_reading("data.txt", &f), open_status::opened);
  EXPECT_EQ(read_rest(f), bytes);
}

TEST_F(files_test, an_append_writes_at_the_end_and_reads_keep_the_position) {
  put("data.txt", "abcdef");
  file f;
  bool created = true;
  ASSERT_EQ(file::open_for_appending("data.txt", &f, &created),
            open_status::opened);
  EXPECT_FALSE(created);
  std::uint64_t size = 0;
  ASSERT_TRUE(f.size(&size));
  EXPECT_EQ(size, 6u);
  char tail[4] = {};
  std::size_t got = 0;
  ASSERT_TRUE(f.read_at(3, tail, sizeof tail, &got));
  EXPECT_EQ(std::string(tail, got), "def");
  char byte = 0;
  ASSERT_TRUE(f.read_byte_at(0, &byte));
  EXPECT_EQ(byte, 'a');
  EXPECT_FALSE(f.read_byte_at(6, &byte));
  EXPECT_EQ(read_rest(f), "abcdef");  // the position stayed at the start
  ASSERT_TRUE(f.write_all("gh", 2));
  ASSERT_TRUE(f.truncate(7));
  ASSERT_TRUE(f.write_all("\r\n", 2));
  ASSERT_TRUE(f.close());
  EXPECT_EQ(bytes_of("data.txt"), "abcdefg\r\n");
}

TEST_F(files_test, opens_tell_a_missing_file_from_one_that_cannot_be_opened) {
  file f;
  EXPECT_EQ(file::open_for_reading("data.txt", &f), open_status::missing);
  EXPECT_EQ(file::open_for_reading("no folder\\data.txt", &f),
            open_status::missing);
  fs::create_directory("folder");
  EXPECT_EQ(file::open_for_reading("folder", &f), open_status::failed);
  bool created = false;
  EXPECT_EQ(file::open_for_appending("folder", &f, &created),
            open_status::failed);
  EXPECT_EQ(file::open_new("folder", &f), open_status::failed);
  EXPECT_TRUE(fs::is_directory("folder"));
  ASSERT_EQ(file::open_for_appending("data.txt", &f, &created),
            open_status::opened);
  EXPECT_TRUE(created);
  EXPECT_TRUE(fs::is_regular_file("data.txt"));
}

TEST_F(files_test, open_new_starts_an_existing_file_anew) {
  put("temp.txt", "stale copy");
  file f;
  ASSERT_EQ(file::open_new("temp.txt", &f), open_status::opened);
  ASSERT_TRUE(f.write_all("new", 3));
  ASSERT_TRUE(f.close());
  EXPECT_EQ(bytes_of("temp.txt"), "new");
}

TEST_F(files_test, a_replace_moves_over_the_old_file_or_changes_nothing) {
  put("data.txt", "old");
  put("temp.txt", "new");
  {
    // Windows may refuse to replace a file that another handle has open,
    // and says that it is in use; then both files stay as they were.
    file reader;
    ASSERT_EQ(file::open_for_reading("data.txt", &reader), open_status::opened);
    const replace_status status = replace_file("temp.txt", "data.txt");
    EXPECT_NE(status, replace_status::failed);
    if (status == replace_status::replaced) {
      EXPECT_EQ(bytes_of("data.txt"), "new");
      EXPECT_FALSE(fs::exists("temp.txt"));
      EXPECT_EQ(read_rest(reader), "old");
      put("temp.txt", "new");
    } else {
      EXPECT_EQ(bytes_of("data.txt"), "old");
      EXPECT_EQ(bytes_of("temp.txt"), "new");
      EXPECT_EQ(read_rest(reader), "old");
    }
  }
  put("data.txt", "old");
  ASSERT_EQ(replace_file("temp.txt", "data.txt"), replace_status::replaced);
  EXPECT_EQ(bytes_of("data.txt"), "new");
  EXPECT_FALSE(fs::exists("temp.txt"));
  // Nothing to move: the target stays.
  EXPECT_EQ(replace_file("temp.txt", "data.txt"), replace_status::failed);
  EXPECT_EQ(bytes_of("data.txt"), "new");
  EXPECT_TRUE(sync_current_folder());
}

TEST_F(files_test, this_very_file_is_told_from_another) {
  put("data.txt", "records");
  put("temp.txt", "records");
  file f;
  ASSERT_EQ(file::open_for_reading("data.txt", &f), open_status::opened);
  EXPECT_TRUE(f.is_named("data.txt"));
  EXPECT_FALSE(f.is_named("temp.txt"));
  EXPECT_FALSE(f.is_named("missing.txt"));
  ASSERT_TRUE(f.close());
  ASSERT_TRUE(remove_file("data.txt"));
  EXPECT_FALSE(fs::exists("data.txt"));
  EXPECT_FALSE(remove_file("data.txt"));
}

TEST_F(files_test, only_a_file_on_a_disk_is_opened_for_reading) {
  // The device NUL opens as a file would, but is none.
  file f;
  EXPECT_EQ(file::open_for_reading("NUL", &f), open_status::failed);
  EXPECT_FALSE(f.is_open());
}

TEST_F(files_test, the_read_only_attribute_makes_a_file_read_only) {
  put("data.txt", "records");
  file f;
  ASSERT_EQ(file::open_for_reading("data.txt", &f), open_status::opened);
  EXPECT_FALSE(f.is_read_only());
  ASSERT_TRUE(f.close());
  ASSERT_NE(SetFileAttributesA("data.txt", FILE_ATTRIBUTE_READONLY), 0);
  ASSERT_EQ(file::open_for_reading("data.txt", &f), open_status::opened);
  EXPECT_TRUE(f.is_read_only());
  ASSERT_TRUE(f.close());
  ASSERT_NE(SetFileAttributesA("data.txt", FILE_ATTRIBUTE_NORMAL), 0);
}

}  // namespace
}  // namespace pol::platform
