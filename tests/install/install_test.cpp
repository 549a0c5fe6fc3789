// `cmake --install` into a prefix of the test's own: the program lands in
// bin/ and runs from there, its manual page in share/man/man1/ with the
// project's version in its footer, nothing else lands (the Debian package's
// own documents stay out), and the page renders without a warning.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/program_texts.h"
#include "support/run_program.h"
#include "support/test_folder.h"

#if !defined(POL_STOCK_CMAKE) || !defined(POL_STOCK_BUILD_DIR) || \
    !defined(POL_STOCK_SOURCE_DIR) || !defined(POL_STOCK_VERSION)
#error "the install tests need cmake, both folders and the version"
#endif

namespace pol::testing {
namespace {

// The full path of `tool` in PATH, or nothing when it is not there.
std::optional<std::string> find_tool(const std::string& tool) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  const std::string folders = path;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = folders.find(':', start);
    const std::string folder = folders.substr(start, end - start);
    const std::string candidate = (folder.empty() ? "." : folder) + "/" + tool;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string::npos) return std::nullopt;
    start = end + 1;
  }
}

// The manual page as the build makes it from its source: the version in
// place of the placeholder, every other byte as it is.
std::optional<std::string> built_manual_page() {
  std::optional<std::string> page =
      read_file(POL_STOCK_SOURCE_DIR "/docs/pol-stock.1");
  if (!page) return std::nullopt;
  const std::string placeholder = "@PROJECT_VERSION@";
  for (std::size_t at = page->find(placeholder); at != std::string::npos;
       at = page->find(placeholder, at)) {
    page->replace(at, placeholder.size(), POL_STOCK_VERSION);
  }
  return page;
}

class install_test : public in_test_folder {
 protected:
  void SetUp() override {
    // DESTDIR would put the files under another root.
    unsetenv("DESTDIR");
    const command_result installed =
        run_command({POL_STOCK_CMAKE, "--install", POL_STOCK_BUILD_DIR,
                     "--prefix", prefix_});
    ASSERT_EQ(installed.exit_status, 0) << installed.output << installed.errors;
  }

  const std::string prefix_ = folder_.path() + "/prefix";
  const std::string program_ = prefix_ + "/bin/pol-stock";
  const std::string page_ = prefix_ + "/share/man/man1/pol-stock.1";
};

TEST_F(install_test, program_and_manual_page_land_under_the_prefix) {
  struct stat program {};
  ASSERT_EQ(stat(program_.c_str(), &program), 0) << program_;
  EXPECT_TRUE(S_ISREG(program.st_mode));
  EXPECT_NE(program.st_mode & S_IXUSR, 0u);
  const command_result run = run_command({program_}, "0\n");
  EXPECT_EQ(run.output, kMenu);
  EXPECT_EQ(run.exit_status, 0);

  const std::optional<std::string> page = read_file(page_);
  ASSERT_TRUE(page.has_value()) << page_;
  EXPECT_EQ(page, built_manual_page());
  const std::string title = page->substr(0, page->find('\n'));
  EXPECT_NE(title.find(" \"pol-stock " POL_STOCK_VERSION "\" "),
            std::string::npos)
      << title;
}

TEST_F(install_test, nothing_but_the_program_and_its_page_is_installed) {
  std::vector<std::string> installed;
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator entry(prefix_, error), end;
       !error && entry != end; entry.increment(error)) {
    if (!entry->is_directory()) {
      installed.push_back(
          std::filesystem::relative(entry->path(), prefix_).string());
    }
  }
  ASSERT_FALSE(error) << error.message();
  std::sort(installed.begin(), installed.end());
  EXPECT_EQ(installed, (std::vector<std::string>{
                           "bin/pol-stock", "share/man/man1/pol-stock.1"}));
}

TEST_F(install_test, manual_page_renders_without_warnings_in_groff) {
  const std::optional<std::string> groff = find_tool("groff");
  if (!groff) GTEST_SKIP() << "groff is not installed";
  const command_result rendered =
      run_command({*groff, "-ww", "-man", "-Tutf8", page_});
  EXPECT_EQ(rendered.exit_status, 0);
  EXPECT_EQ(rendered.errors, "");
  EXPECT_NE(rendered.output.find("pol-stock"), std::string::npos);
  // The footer names the version.
  EXPECT_NE(rendered.output.find("pol-stock " POL_STOCK_VERSION),
            std::string::npos)
      << rendered.output;
}

TEST_F(install_test, manual_page_passes_the_mandoc_lint) {
  const std::optional<std::string> mandoc = find_tool("mandoc");
  if (!mandoc) GTEST_SKIP() << "mandoc is not installed";
  const command_result linted = run_command({*mandoc, "-Tlint", page_});
  EXPECT_EQ(linted.exit_status, 0);
  EXPECT_EQ(linted.output + linted.errors, "");
}

}  // namespace
}  // namespace pol::testing
