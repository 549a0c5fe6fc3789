// Test support: a fresh temporary folder for each test, made the current
// folder for the test's length (the store works on data.txt and temp.txt in
// the current folder), with helpers to put and read files in it.
#ifndef POL_STOCK_TESTS_SUPPORT_TEST_FOLDER_H_
#define POL_STOCK_TESTS_SUPPORT_TEST_FOLDER_H_

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace pol::testing {

// Makes a new folder under the system's temporary folder and enters it;
// leaves it and removes it with all it holds on destruction.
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
