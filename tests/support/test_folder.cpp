/*
 * Picks one root for temporary files per process, then gives each test_folder object its own
 * folder beneath it and makes that the current folder. The helpers at the end take names relative
 * to the current folder, so they work inside the test's folder while the object lives. The current
 * folder belongs to the whole process, so objects that overlap must end in reverse order.
 */
#include "support/test_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <system_error>
#include <vector>

namespace pol::testing {
namespace {

constexpr char kFallbackRoot[] = "/tmp";

// Why `folder` cannot hold the tests' temporary folders, or nothing when it
// can.
std::optional<std::string> unusable(const std::filesystem::path& folder) {
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) {
    return error ? error.message() : "not a folder";
  }
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    return std::error_code(errno, std::generic_category()).message();
  }
  return std::nullopt;
}

std::filesystem::path find_temporary_root() {
  std::error_code error;
  std::filesystem::path root = std::filesystem::temp_directory_path(error);
  if (!error) root = std::filesystem::absolute(root, error);
  // `error` covers both calls above: absolute() runs only if the first one succeeded.
  std::optional<std::string> why =
      error ? std::optional<std::string>(error.message()) : unusable(root);
  if (!why) return root.lexically_normal();
  const char* named = std::getenv("TMPDIR");
  std::cerr << "pol_stock_tests: the temporary folder \""
            << (named != nullptr ? named : root.string())
            << "\" cannot be used (" << *why << "); using " << kFallbackRoot
            << " instead\n";
  return kFallbackRoot;
}

// Taken before any test changes folder, so that a relative TMPDIR means the
// folder the test program was started in.
const std::filesystem::path& kTakenAtStart = temporary_root();

}  // namespace

const std::filesystem::path& temporary_root() {
  // Set on the first call, so it is ready even when another file's static initialiser asks first.
  static const std::filesystem::path root = find_temporary_root();
  return root;
}

test_folder::test_folder() {
  std::vector<char> buffer(4096);
  if (getcwd(buffer.data(), buffer.size()) != nullptr)
    previous_ = buffer.data();
  // mkdtemp replaces the X's in place, so afterwards `pattern` holds the real name.
  std::string pattern = (temporary_root() / "pol-stock-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot make a temporary folder";
    // `path_` stays empty, which tells the destructor there is nothing to remove.
    return;
  }
  path_ = pattern;
  // Open to every user, so that a test may run the program as another one.
  if (chmod(path_.c_str(), 0777) != 0 || chdir(path_.c_str()) != 0) {
    ADD_FAILURE() << "cannot enter " << path_;
  }
}

test_folder::~test_folder() {
  if (!previous_.empty() && chdir(previous_.c_str()) != 0) {
    ADD_FAILURE() << "cannot leave " << path_;
  }
  if (!path_.empty()) {
    std::error_code ignored;
    // A test may have taken away permissions that remove_all needs to list and delete the entries.
    std::filesystem::permissions(path_, std::filesystem::perms::all, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
}

void write_file(const std::string& name, std::string_view bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so the check below also catches a late write error.
  out.close();
  ASSERT_TRUE(out) << "cannot write " << name;
}

std::optional<std::string> read_file(const std::string& name) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(name, error)) return std::nullopt;
  std::ifstream in(name, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  // An empty file sets failbit on `bytes`, but str() still gives "".
  bytes << in.rdbuf();
  return bytes.str();
}

bool file_exists(const std::string& name) {
  std::error_code error;
  // Does not follow links, so a dangling symbolic link counts as existing.
  return std::filesystem::exists(std::filesystem::symlink_status(name, error));
}

}  // namespace pol::testing
