// The program under test on a UTF-8 terminal: the numero sign of its own
// texts shows as U+2116 and each name as it was typed. The Windows build
// runs under wine, which hosts its console on the terminal and draws the
// console's characters in the terminal's character set; names there are in
// the console's code page, 437 in a wine started under C.UTF-8.
#include <gtest/gtest.h>
#include <locale.h>
#include <sys/wait.h>

#include <chrono>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/program_texts.h"
#include "support/record_text.h"
#include "support/run_program.h"
#include "support/terminal_session.h"
#include "support/test_folder.h"

namespace pol::testing {
namespace {

// A name with a byte beyond ASCII, as a console of code page 437 would
// store the letter U+207F.
const std::string kRecord =
    record_text(written_words(7, true, 45, 1000, "A-95 \xFC 5"));

bool has_utf8_locale() {
  const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  if (utf8 == locale_t{}) return false;
  freelocale(utf8);
  return true;
}

// A prompt without the blank it ends in: wine's console moves the cursor
// past a blank at the end of a row instead of writing it.
std::string_view trimmed(std::string_view prompt) {
  return prompt.substr(0, prompt.find_last_not_of(' ') + 1);
}

// Wine's console takes the terminal's keys raw, but only from when it sets
// the terminal so: a key typed before goes through the terminal's line
// discipline, or is lost when the console sets the terminal. Presses Enter,
// which the menu passes over, until the console shows it. Called when the
// menu's last line has shown.
bool wait_until_wine_reads_keys(terminal_session& session) {
  // The line break that ends the menu is no echo.
  if (!session.wait_for("\n") || !session.wait_for_single_key_mode()) {
    return false;
  }
  // Not kHangBound: a console that takes no key in this long is tried anew.
  constexpr std::chrono::seconds kKeyTries{20};
  const auto deadline = std::chrono::steady_clock::now() + kKeyTries;
  while (std::chrono::steady_clock::now() < deadline) {
    session.type("\r");
    if (session.wait_for("\n", std::chrono::milliseconds(500))) return true;
  }
  return false;
}

// Wine's console now and then never comes to take keys at all: that is
// wine's start, not the program, so it gets a few tries.
constexpr int kWineConsoleTries = 3;

// Starts the tested program on a UTF-8 terminal and waits for its first
// menu, and under wine until its console takes keys. Leaves `started` empty
// when wine's console took no key in kWineConsoleTries starts; a program
// that does not start or show its menu fails the test.
void start_on_utf8_terminal(std::optional<terminal_session>& started) {
  for (int attempt = 0; attempt < kWineConsoleTries; ++attempt) {
    started.emplace(terminal_options{{{"LANG", "C.UTF-8"}}, true, true});
    ASSERT_TRUE(started->started());
    ASSERT_TRUE(started->wait_for("0 - exit")) << started->shown();
    if (!tested_program().is_windows_build ||
        wait_until_wine_reads_keys(*started)) {
      return;
    }
    std::cerr << "wine's console took no key; trying again\n";
    started.reset();
  }
}

class utf8_terminal_test : public in_test_folder {};

TEST_F(utf8_terminal_test, numero_sign_and_names_on_a_utf8_terminal) {
  if (!has_utf8_locale()) GTEST_SKIP() << "no C.UTF-8 locale on this machine";
  write_file("data.txt", kRecord);
  // The name as the terminal gets it: its bytes as stored, or, from the
  // Windows console, converted from code page 437.
  const std::string_view name =
      tested_program().is_windows_build ? "A-95 \xE2\x81\xBF 5" : "A-95 \xFC 5";
  std::optional<terminal_session> started;
  ASSERT_NO_FATAL_FAILURE(start_on_utf8_terminal(started));
  if (!started) {
    GTEST_SKIP() << "wine's console took no key in " << kWineConsoleTries
                 << " starts";
  }
  terminal_session& session = *started;
  // Enter is a carriage return, as a terminal sends it.
  session.type("2\r");
  ASSERT_TRUE(session.wait_for(cat("POL ", kNumeroSignUtf8, "7.")))
      << session.shown();
  ASSERT_TRUE(session.wait_for(name)) << session.shown();
  ASSERT_TRUE(session.wait_for(trimmed(kPausePrompt))) << session.shown();
  ASSERT_TRUE(session.wait_for_single_key_mode());
  session.type("x");
  ASSERT_TRUE(session.wait_for("0 - exit")) << session.shown();
  session.type("6\r7\r");
  ASSERT_TRUE(session.wait_for(
      cat("Substract the volume of POL ", kNumeroSignUtf8, "7")))
      << session.shown();
  ASSERT_TRUE(session.wait_for(trimmed(kSubtractVolumePrompt)))
      << session.shown();
  session.type("1001\r");
  ASSERT_TRUE(session.wait_for(trimmed(kPausePrompt))) << session.shown();
  ASSERT_TRUE(session.wait_for_single_key_mode());
  session.type("x");
  ASSERT_TRUE(session.wait_for("0 - exit")) << session.shown();
  session.type("0\r");
  const std::optional<int> status = session.wait_for_end();
  ASSERT_TRUE(status.has_value()) << session.shown();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_EQ(session.shown().find(cat("POL ", kNumeroSign)), std::string::npos);
  EXPECT_EQ(read_file("data.txt"), kRecord);
}

// Names stored by hand with control characters (a title sequence, BEL, DEL
// and ^A), listed on the terminal: each control character shows as its
// mark, and the name's sequences never reach the terminal. Through a pipe
// the list gives their bytes (dialogue_test).
TEST_F(utf8_terminal_test, control_characters_of_names_show_as_marks) {
  if (!has_utf8_locale()) GTEST_SKIP() << "no C.UTF-8 locale on this machine";
  const std::string store = records_text(
      {written_words(1, true, 45, 1000, "Bad\x1B]0;pwned\x07name "),
       written_words(2, false, 120, 300, "  Oil\x7F  \x01grade")});
  write_file("data.txt", store);
  std::optional<terminal_session> started;
  ASSERT_NO_FATAL_FAILURE(start_on_utf8_terminal(started));
  if (!started) {
    GTEST_SKIP() << "wine's console took no key in " << kWineConsoleTries
                 << " starts";
  }
  terminal_session& session = *started;
  session.type("2\r");
  ASSERT_TRUE(session.wait_for(trimmed(kPausePrompt))) << session.shown();
  for (const std::string_view marked :
       {"Bad^[]0;pwned^Gname", "Oil^? ^Agrade"}) {
    EXPECT_NE(session.shown().find(marked), std::string::npos)
        << "[" << marked << "] not shown in " << session.shown();
  }
  ASSERT_TRUE(session.wait_for_single_key_mode());
  session.type("x");
  ASSERT_TRUE(session.wait_for("0 - exit")) << session.shown();
  session.type("0\r");
  const std::optional<int> status = session.wait_for_end();
  ASSERT_TRUE(status.has_value()) << session.shown();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  const std::string& shown = session.shown();
  for (const std::string_view raw :
       {"\x1B]0;pwned", "pwned\x07", "Oil\x7F", "\x01grade"}) {
    EXPECT_EQ(shown.find(raw), std::string::npos)
        << "[" << raw << "] reached the terminal";
  }
  // Natively nothing else the program or the terminal's echo writes holds
  // BEL, DEL or ^A; wine's console writes sequences of its own.
  if (!tested_program().is_windows_build) {
    for (const char raw : {'\x07', '\x7F', '\x01'}) {
      EXPECT_EQ(shown.find(raw), std::string::npos)
          << static_cast<int>(raw) << " reached the terminal";
    }
    EXPECT_EQ(session.screen().unknown_sequences(), std::vector<std::string>{});
  }
  EXPECT_EQ(read_file("data.txt"), store);
}

// A name typed on the terminal in letters the console's code page lacks.
// The Windows console (code page 437 under wine in C.UTF-8) would hand the
// program a '?' for each of them: the program refuses the name, says which
// code page cannot store it, and asks again, and a name in letters the code
// page has is stored in its bytes. Elsewhere the name is stored as the
// terminal's bytes.
TEST_F(utf8_terminal_test, a_name_the_code_page_cannot_store_is_asked_again) {
  if (!has_utf8_locale()) GTEST_SKIP() << "no C.UTF-8 locale on this machine";
  // "Дизель" (diesel) in UTF-8, as the terminal sends it.
  constexpr std::string_view kCyrillicName =
      "\xD0\x94\xD0\xB8\xD0\xB7\xD0\xB5\xD0\xBB\xD1\x8C";
  // "Diesel ü" in UTF-8, and the same in code page 437.
  constexpr std::string_view kLatinName = "Diesel \xC3\xBC";
  constexpr std::string_view kLatinNameIn437 = "Diesel \x81";
  constexpr std::string_view kWineCodePage = "437";
  const bool windows = tested_program().is_windows_build;
  std::optional<terminal_session> started;
  ASSERT_NO_FATAL_FAILURE(start_on_utf8_terminal(started));
  if (!started) {
    GTEST_SKIP() << "wine's console took no key in " << kWineConsoleTries
                 << " starts";
  }
  terminal_session& session = *started;
  session.type("1\r");
  ASSERT_TRUE(session.wait_for(trimmed(kFlagPrompt))) << session.shown();
  session.type("1\r");
  ASSERT_TRUE(session.wait_for(trimmed(kNamePrompt))) << session.shown();
  session.type(cat(kCyrillicName, "\r"));
  std::string stored_name(kCyrillicName);
  if (windows) {
    // The hint's line, without its line break, which the console draws
    // as it likes.
    const std::string hint =
        cat(kUnstorableNameHint, kWineCodePage, kUnstorableNameHintEnd);
    ASSERT_TRUE(
        session.wait_for(std::string_view(hint).substr(0, hint.size() - 1)))
        << session.shown();
    ASSERT_TRUE(session.wait_for(trimmed(kNamePrompt))) << session.shown();
    session.type(cat(kLatinName, "\r"));
    stored_name = kLatinNameIn437;
  }
  ASSERT_TRUE(session.wait_for(trimmed(kPricePrompt))) << session.shown();
  session.type("45\r");
  ASSERT_TRUE(session.wait_for("0 - exit")) << session.shown();
  session.type("0\r");
  const std::optional<int> status = session.wait_for_end();
  ASSERT_TRUE(status.has_value()) << session.shown();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_EQ(read_file("data.txt"),
            record_text(written_words(1, true, 45, 0, stored_name),
                        windows ? kCrLf : kLf));
}

}  // namespace
}  // namespace pol::testing
