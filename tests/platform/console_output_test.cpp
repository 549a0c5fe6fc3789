// The character set that the console output takes on POSIX systems: UTF-8
// exactly when the locale the environment names has it, and the C library's
// locale left as it was found, whichever the answer.
#include "platform/console_output.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>
#include <unistd.h>

#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/console_output_posix.h"

namespace pol::platform {
namespace {

constexpr const char* kLocaleVariables[] = {"LC_ALL", "LC_CTYPE", "LANG",
                                            "LC_NUMERIC"};

bool has_locale(const char* name) {
  const locale_t found = newlocale(LC_CTYPE_MASK, name, locale_t{});
  if (found == locale_t{}) return false;
  freelocale(found);
  return true;
}

// Puts the environment's locale variables and the C library's LC_CTYPE
// back as the test found them.
class console_output_test : public ::testing::Test {
 protected:
  console_output_test() : ctype_(setlocale(LC_CTYPE, nullptr)) {
    for (const char* name : kLocaleVariables) {
      const char* value = getenv(name);
      saved_.emplace_back(name, value != nullptr
                                    ? std::optional<std::string>(value)
                                    : std::nullopt);
    }
  }
  ~console_output_test() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    setlocale(LC_CTYPE, ctype_.c_str());
  }

  // Only `variables` name the locale.
  static void name_locale(
      const std::vector<std::pair<const char*, const char*>>& variables) {
    for (const char* name : kLocaleVariables) unsetenv(name);
    for (const auto& [name, value] : variables) setenv(name, value, 1);
  }

 private:
  std::string ctype_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(console_output_test, utf8_exactly_when_the_named_locale_has_it) {
  if (!has_locale("C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale here";
  const struct {
    const char* name;
    std::vector<std::pair<const char*, const char*>> variables;
    bool utf8;
  } cases[] = {
      {"lang_utf8", {{"LANG", "C.UTF-8"}}, true},
      {"lc_all_utf8", {{"LC_ALL", "C.UTF-8"}}, true},
      {"lc_ctype_utf8_over_lang_c",
       {{"LANG", "C"}, {"LC_CTYPE", "C.UTF-8"}},
       true},
      {"lc_numeric_utf8_alone", {{"LC_NUMERIC", "C.UTF-8"}}, false},
      {"lc_all_c_over_lang_utf8",
       {{"LANG", "C.UTF-8"}, {"LC_ALL", "C"}},
       false},
      {"lang_c", {{"LANG", "C"}}, false},
      {"nothing_named", {}, false},
      {"a_locale_this_system_lacks", {{"LANG", "xx_NO.UTF-8"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    name_locale(c.variables);
    EXPECT_EQ(environment_charset_is_utf8(), c.utf8);
    EXPECT_STREQ(setlocale(LC_CTYPE, nullptr), "C");
  }
}

// A library's locale that is not "C" is no reason to change it.
TEST_F(console_output_test, leaves_a_locale_set_before_as_it_was) {
  if (!has_locale("C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale here";
  ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  const std::string before = setlocale(LC_CTYPE, nullptr);
  name_locale({{"LC_ALL", "C"}});
  EXPECT_FALSE(environment_charset_is_utf8());
  EXPECT_EQ(setlocale(LC_CTYPE, nullptr), before);
}

// Piped, the output takes every byte as it is in every locale.
TEST_F(console_output_test, output_that_is_no_terminal_takes_bytes) {
  if (isatty(STDOUT_FILENO) == 1) {
    GTEST_SKIP() << "the tests' own output is a terminal";
  }
  name_locale({{"LC_ALL", "C.UTF-8"}});
  const console_output output = standard_console_output();
  EXPECT_FALSE(output.utf8);
  EXPECT_EQ(output.append_name, nullptr);
  EXPECT_EQ(output.stream, &std::cout);
}

}  // namespace
}  // namespace pol::platform
