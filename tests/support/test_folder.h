// Test support: a fresh temporary folder for each test, made the current
// folder for the test's length (the store works on data.txt and temp.txt in
// the current folder), with helpers to put and read files in it.
#ifndef POL_STOCK_TESTS_SUPPORT_TEST_FOLDER_H_
#define POL_STOCK_TESTS_SUPPORT_TEST_FOLDER_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pol::testing {

// The folder the tests make their temporary folders and files in: the
// system's temporary folder (TMPDIR, or /tmp when it is unset) in absolute
// form, taken once when the test program starts, so that it holds however
// the tests change folder. When TMPDIR names nothing the tests can write
// in, it is /tmp, and a line on standard error says so. Every test that
// needs a temporary place asks here.
const std::filesystem::path& temporary_root();

// Makes a new folder under temporary_root(), open to every user, and enters
// it; leaves it and removes it with all it holds on destruction.
class test_folder {
 public:
  test_folder();
  ~test_folder();
  test_folder(const test_folder&) = delete;
  test_folder& operator=(const test_folder&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

// Writes `bytes` to `name` in the current folder, replacing it.
void write_file(const std::string& name, std::string_view bytes);

// The bytes of `name`, or nothing when it does not exist or is no file.
std::optional<std::string> read_file(const std::string& name);

bool file_exists(const std::string& name);

// A gtest fixture that runs each test in its own test_folder.
class in_test_folder : public ::testing::Test {
 protected:
  test_folder folder_;
};

}  // namespace pol::testing

#endif  // POL_STOCK_TESTS_SUPPORT_TEST_FOLDER_H_
