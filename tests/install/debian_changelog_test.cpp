// cmake/debian_changelog.cmake, run as the build runs it: CHANGELOG.md's
// entries become the Debian package's changelog (its headings, bullets,
// wrapping, trailers and dates, without Markdown), and every changelog it
// must refuse stops the script with an error and leaves the output as it
// was. Its day count, by which cpack dates the package, is checked against
// the standard library's calendar.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/test_folder.h"

#if !defined(POL_STOCK_CMAKE) || !defined(POL_STOCK_SOURCE_DIR)
#error "the changelog tests need cmake and the source folder"
#endif

namespace pol::testing {
namespace {

constexpr char kScript[] = POL_STOCK_SOURCE_DIR "/cmake/debian_changelog.cmake";
constexpr char kMaintainer[] = "A Maintainer <maintainer@example.org>";

// `text` with each run of blanks and line breaks as one blank, as the
// script's errors are read whichever way cmake wraps them.
std::string as_one_line(const std::string& text) {
  std::string line;
  for (const char c : text) {
    const bool blank = c == ' ' || c == '\n';
    if (!blank) {
      line += c;
    } else if (!line.empty() && line.back() != ' ') {
      line += ' ';
    }
  }
  return line;
}

class debian_changelog : public in_test_folder {
 protected:
  // Runs the script on CHANGELOG.md in the test's folder for `version`,
  // writing the Debian changelog to "changelog" there.
  command_result write_debian_changelog(const std::string& version) {
    return run_command(
        {POL_STOCK_CMAKE, "-DCHANGELOG=" + folder_.path() + "/CHANGELOG.md",
         "-DOUTPUT=" + folder_.path() + "/changelog", "-DPACKAGE=pol-stock",
         "-DVERSION=" + version, std::string("-DMAINTAINER=") + kMaintainer,
         "-P", kScript});
  }
};

TEST_F(debian_changelog, entries_are_written_in_debian_words_without_markdown) {
  // Code spans, emphasis and a link in the bullets, a list's own
  // semicolons and brackets, a bullet under a bullet, a heading and a
  // paragraph inside an entry, and lines that once the marks are gone must
  // be wrapped again: the first bullet fills its line to the last of the
  // 78 columns, the last one would run a column past it.
  const std::string markdown =
      "# Changelog\n"
      "\n"
      "What changes, newest first.\n"
      "\n"
      "## 1.1.0 - 2027-01-04\n"
      "\n"
      "- `pol-stock --version` writes **the version**; see\n"
      "  [the manual](docs/pol-stock.1).\n"
      "- A long bullet whose words, once the marks are gone, run on past the\n"
      "  width of a line: `data.txt`, `temp.txt`, `data.txt.lock` [all "
      "three].\n"
      "  - A bullet under it.\n"
      "- Emphasis *here* stays as words.\n"
      "- Written out, the words of this bullet end on column 79, one past the "
      "width.\n"
      "\n"
      "### Fixed\n"
      "\n"
      "A paragraph of plain words\n"
      "over two lines.\n"
      "\n"
      "## 1.0.0 - 2024-02-29\n"
      "\n"
      "The first release.\n";
  const std::string expected =
      "pol-stock (1.1.0) stable; urgency=low\n"
      "\n"
      "  * pol-stock --version writes the version; see the manual "
      "(docs/pol-stock.1).\n"
      "  * A long bullet whose words, once the marks are gone, run on past the "
      "width\n"
      "    of a line: data.txt, temp.txt, data.txt.lock [all three].\n"
      "    - A bullet under it.\n"
      "  * Emphasis here stays as words.\n"
      "  * Written out, the words of this bullet end on column 79, one past "
      "the\n"
      "    width.\n"
      "\n"
      "  Fixed\n"
      "\n"
      "  A paragraph of plain words over two lines.\n"
      "\n"
      " -- A Maintainer <maintainer@example.org>  Mon, 04 Jan 2027 00:00:00 "
      "+0000\n"
      "\n"
      "pol-stock (1.0.0) stable; urgency=low\n"
      "\n"
      "  The first release.\n"
      "\n"
      " -- A Maintainer <maintainer@example.org>  Thu, 29 Feb 2024 00:00:00 "
      "+0000\n";

  struct variant {
    const char* what;
    std::string text;
  };
  std::string cr_lf;
  for (const char c : markdown) {
    if (c == '\n') cr_lf += '\r';
    cr_lf += c;
  }
  const std::vector<variant> variants = {
      {"as written", markdown},
      {"with CR LF line breaks", cr_lf},
  };
  for (const variant& v : variants) {
    SCOPED_TRACE(v.what);
    write_file("CHANGELOG.md", v.text);
    const command_result run = write_debian_changelog("1.1.0");
    ASSERT_EQ(run.exit_status, 0) << run.errors;
    EXPECT_EQ(read_file("changelog"), expected);
  }
}

TEST_F(debian_changelog, headings_in_other_forms_name_the_same_entry) {
  for (const char* heading :
       {"## 1.1.0 - 2027-01-04", "## [1.1.0] - 2027-01-04",
        "## v1.1.0 \xe2\x80\x93 2027-01-04", "##  1.1.0  -  2027-01-04  "}) {
    SCOPED_TRACE(heading);
    write_file("CHANGELOG.md", std::string(heading) + "\n\n- A change.\n");
    const command_result run = write_debian_changelog("1.1.0");
    ASSERT_EQ(run.exit_status, 0) << run.errors;
    EXPECT_EQ(read_file("changelog"),
              "pol-stock (1.1.0) stable; urgency=low\n"
              "\n"
              "  * A change.\n"
              "\n"
              " -- A Maintainer <maintainer@example.org>  Mon, 04 Jan 2027 "
              "00:00:00 +0000\n");
  }
}

TEST_F(debian_changelog, a_changelog_it_cannot_stand_by_stops_it) {
  struct refusal {
    const char* what;
    std::string changelog;
    const char* version;
    const char* said;  // a part of its error
  };
  const std::vector<refusal> refusals = {
      {"no entry", "# Changelog\n\nNothing yet.\n", "1.1.0", "has no entry"},
      {"no changelog", "", "1.1.0", "there is no changelog"},
      {"the newest entry is another version",
       "## 1.0.0 - 2026-12-21\n\n- The first.\n", "1.1.0",
       "the newest entry is 1.0.0"},
      {"a heading that is no entry's",
       "## Unreleased\n\n- Soon.\n\n## 1.1.0 - 2027-01-04\n\n- Now.\n", "1.1.0",
       "CHANGELOG.md:1: '## Unreleased' is not a release's heading"},
      {"a day that February lacks", "## 1.1.0 - 2027-02-29\n\n- A change.\n",
       "1.1.0", "'2027-02-29' is not a date"},
      {"a thirteenth month", "## 1.1.0 - 2027-13-01\n\n- A change.\n", "1.1.0",
       "'2027-13-01' is not a date"},
      {"a newest entry of the same day as the one below",
       "## 1.1.0 - 2026-12-21\n\n- Now.\n\n## 1.0.0 - 2026-12-21\n\n- Then.\n",
       "1.1.0", "is not older than the entry above it"},
      {"an older entry dated after a newer one",
       "## 1.2.0 - 2027-02-01\n\n- C.\n\n## 1.1.0 - 2026-01-01\n\n- B.\n\n"
       "## 1.0.0 - 2026-06-01\n\n- A.\n",
       "1.2.0", "1.0.0 of 2026-06-01 is not older"},
      {"an entry that says nothing",
       "## 1.1.0 - 2027-01-04\n\n## 1.0.0 - 2026-12-21\n\n- The first.\n",
       "1.1.0", "the entry 1.1.0 says nothing"},
  };
  for (const refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    if (r.changelog.empty()) {
      std::remove("CHANGELOG.md");
    } else {
      write_file("CHANGELOG.md", r.changelog);
    }
    write_file("changelog", "the old changelog\n");
    const command_result run = write_debian_changelog(r.version);
    EXPECT_NE(run.exit_status, 0);
    EXPECT_NE(as_one_line(run.errors).find(r.said), std::string::npos)
        << run.errors;
    EXPECT_EQ(read_file("changelog"), "the old changelog\n");
  }
}

TEST_F(debian_changelog, a_day_is_midnight_utc_in_seconds_since_1970) {
  // The script's function, asked through a script of the test's own.
  write_file("day_time.cmake", std::string("include(") + kScript +
                                   ")\n"
                                   "unix_day_time(${DAY} seconds)\n"
                                   "message(NOTICE \"${seconds}\")\n");
  for (const std::chrono::year_month_day day : {
           std::chrono::year{1970} / 1 / 1,
           std::chrono::year{1999} / 12 / 31,
           std::chrono::year{2000} / 2 / 29,
           std::chrono::year{2024} / 2 / 29,
           std::chrono::year{2024} / 3 / 1,
           std::chrono::year{2026} / 12 / 21,
           std::chrono::year{2027} / 1 / 4,
           std::chrono::year{2100} / 3 / 1,
           std::chrono::year{2400} / 2 / 29,
       }) {
    char iso[16];
    std::snprintf(iso, sizeof iso, "%04d-%02u-%02u", int{day.year()},
                  unsigned{day.month()}, unsigned{day.day()});
    SCOPED_TRACE(iso);
    const auto expected = std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::sys_days{day}.time_since_epoch())
                              .count();
    const command_result run =
        run_command({POL_STOCK_CMAKE, std::string("-DDAY=") + iso, "-P",
                     folder_.path() + "/day_time.cmake"});
    ASSERT_EQ(run.exit_status, 0) << run.errors;
    EXPECT_EQ(run.errors, std::to_string(expected) + "\n");
  }
}

}  // namespace
}  // namespace pol::testing
