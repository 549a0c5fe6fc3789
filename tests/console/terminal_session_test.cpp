// The program as an operator sees it, on a real terminal: every menu on a
// cleared screen, every prompt on the screen before the program waits for
// its answer, answers typed ahead, the numero sign in the terminal's
// character set, and the terminal's settings as they were however the
// program ends.

#include "support/terminal_session.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/program_texts.h"
#include "support/record_text.h"
#include "support/run_program.h"
#include "support/test_folder.h"

namespace pol::testing {
namespace {

const std::string kOneRecord =
    record_text({"1", "1", "45", "1000", "Diesel fuel "});

// Records 1 to 12, as the program writes them.
std::string twelve_records() {
  std::string text;
  for (int k = 1; k <= 12; ++k) {
    const auto n = static_cast<std::uint32_t>(k);
    text += record_text(written_words(n, true, 40 + n, 100,
                                      "Grade " + std::to_string(k) + " "));
  }
  return text;
}

// One prompt of a dialogue and the keys the operator types once it shows.
struct answer {
  std::string_view prompt;
  std::string keys;
};

// A menu choice and the rest of its dialogue, up to the next menu.
struct round {
  const char* name;
  std::vector<answer> answers;
};

// The menu alone on a cleared screen, the cursor below it, nothing left to
// scroll back to.
::testing::AssertionResult wait_for_menu(terminal_session& session) {
  if (session.wait_for_screen(kMenu, "") &&
      session.screen().scrollback_rows() == 0) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "the screen shows:\n"
                                       << session.screen().text();
}

// Answers each prompt once the screen shows it at the cursor (an empty
// prompt: the menu alone), the pause prompt once the program waits for its
// key.
void play(terminal_session& session, const std::vector<answer>& answers) {
  for (const answer& step : answers) {
    SCOPED_TRACE(step.prompt.empty() ? "the menu" : step.prompt);
    if (step.prompt.empty()) {
      ASSERT_TRUE(wait_for_menu(session));
    } else {
      ASSERT_TRUE(session.wait_for_prompt(step.prompt))
          << "the screen shows:\n"
          << session.screen().text();
    }
    if (step.prompt == kPausePrompt) {
      ASSERT_TRUE(session.wait_for_single_key_mode());
    }
    session.type(step.keys);
  }
}

class terminal_session_test : public in_test_folder {};

// A prompt the program had not yet flushed when it began to wait would not
// be on the screen, and the test would time out at it; a menu drawn without
// clearing would show under the rest of the previous round.
TEST_F(terminal_session_test, prompts_show_before_each_wait_and_menus_alone) {
  const round rounds[] = {
      {"add",
       {{"", "1\n"},
        {kFlagPrompt, "1\n"},
        {kNamePrompt, "Diesel fuel\n"},
        {kPricePrompt, "45\n"}}},
      {"list", {{"", "2\n"}, {kPausePrompt, "x"}}},
      {"change",
       {{"", "3\n"},
        {kNumberPrompt, "1\n"},
        {kNewNamePrompt, "Winter diesel\n"},
        {kNewPricePrompt, "48\n"},
        {kPausePrompt, "x"}}},
      {"add_volume",
       {{"", "5\n"},
        {kNumberPrompt, "1\n"},
        {kAddVolumePrompt, "700\n"},
        {kPausePrompt, "x"}}},
      {"refused_subtraction",
       {{"", "6\n"},
        {kNumberPrompt, "1\n"},
        {kSubtractVolumePrompt, "701\n"},
        {kPausePrompt, "x"}}},
      {"refused_answer",
       {{"", "1\n"},
        {kFlagPrompt, "fuel\n"},
        {kFlagPrompt, "0\n"},
        {kNamePrompt, "Motor oil\n"},
        {kPricePrompt, "-5\n"},
        {kPricePrompt, "120\n"}}},
      {"delete", {{"", "4\n"}, {kNumberPrompt, "2\n"}, {kPausePrompt, "x"}}},
      {"unknown_choice", {{"", unknown_menu_choice() + "\n"}}},
      {"text_for_a_choice", {{"", "list\n"}}},
  };
  terminal_session session;
  ASSERT_TRUE(session.started());
  // Each round begins at the menu that the round before it led to.
  for (const round& each : rounds) {
    SCOPED_TRACE(each.name);
    play(session, each.answers);
    if (HasFatalFailure()) return;
  }
  ASSERT_TRUE(wait_for_menu(session));
  session.type("0\n");
  const std::optional<int> status = session.wait_for_end();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_EQ(session.screen().unknown_sequences(), std::vector<std::string>{});
  // The passes after the change wrote the name in its read form.
  EXPECT_EQ(read_file("data.txt"),
            record_text({"1", "1", "48", "700", "Winter diesel "}));
}

// A prompt as the screen shows it at the end of its row: without the blank
// that the cursor stands after.
std::string_view on_screen(std::string_view prompt) {
  return prompt.substr(0, prompt.find_last_not_of(' ') + 1);
}

// Before the pause, the list and the short-stock refusal are on the screen
// below the dialogue that led to them, tabs at every eighth column.
TEST_F(terminal_session_test, screen_before_the_pause_shows_the_round) {
  write_file("data.txt", kOneRecord);
  terminal_session session;
  ASSERT_TRUE(session.started());
  play(session, {{"", "2\n"}});
  ASSERT_TRUE(session.wait_for_prompt(kPausePrompt));
  EXPECT_EQ(session.screen().text(),
            cat(kMenu, "2\n", kListLineStart,
                "1. Diesel fuel     Fuel.   Price: 45.      Volume: 1000\n",
                on_screen(kPausePrompt), "\n"));
  ASSERT_TRUE(session.wait_for_single_key_mode());
  session.type("x");
  play(
      session,
      {{"", "6\n"}, {kNumberPrompt, "1\n"}, {kSubtractVolumePrompt, "1001\n"}});
  ASSERT_TRUE(session.wait_for_prompt(kPausePrompt));
  EXPECT_EQ(session.screen().text(),
            cat(kMenu, "6\n", kNumberPrompt, "1\n", kSubtractVolumeHeader,
                "1\n", kSubtractVolumePrompt, "1001\n", kVolumeShort,
                on_screen(kPausePrompt), "\n"));
  EXPECT_EQ(read_file("data.txt"), kOneRecord);
}

// "3 12" at the menu: the number prompt takes the 12 at once and the change
// dialogue of record 12 follows on the same line.
TEST_F(terminal_session_test, answers_typed_ahead_are_taken_at_once) {
  const std::string before = twelve_records();
  write_file("data.txt", before);
  terminal_session session;
  ASSERT_TRUE(session.started());
  play(session, {{"", "3 12\n"}});
  ASSERT_TRUE(session.wait_for_prompt(kNewNamePrompt));
  EXPECT_EQ(session.screen().text(),
            cat(kMenu, "3 12\n", kNumberPrompt, kChangeHeader, "12\n",
                on_screen(kNewNamePrompt), "\n"));
  session.type("Jet fuel\n");
  play(session, {{kNewPricePrompt, "70\n"}, {kPausePrompt, "x"}, {"", "0\n"}});
  ASSERT_TRUE(session.wait_for_end().has_value());
  std::string expected = before;
  const std::string old_record =
      record_text({"12", "1", "52", "100", "Grade 12 "});
  expected.replace(expected.find(old_record), old_record.size(),
                   record_text({"12", "1", "70", "100", "Jet fuel"}));
  EXPECT_EQ(read_file("data.txt"), expected);
}

// However the program ends, the terminal keeps the settings it had before
// the program started; the pause is where the program changes them.
TEST_F(terminal_session_test, terminal_settings_survive_every_way_of_ending) {
  struct ending {
    const char* name;
    std::vector<answer> before;  // the dialogue up to the last prompt
    std::string keys;            // typed at the last prompt, or
    int signal;                  // sent there, when keys is empty
    std::optional<int> exit_status;
    int ended_by_signal;
  };
  const std::vector<answer> at_a_prompt = {{"", "1\n"}, {kFlagPrompt, ""}};
  const std::vector<answer> at_the_pause = {{"", "2\n"}, {kPausePrompt, ""}};
  const ending endings[] = {
      {"choice_0", {{"", ""}}, "0\n", 0, 0, 0},
      {"choice_0_after_a_pause",
       {{"", "2\n"}, {kPausePrompt, "x"}, {"", ""}},
       "0\n",
       0,
       0,
       0},
      {"ctrl_d_at_the_menu", {{"", ""}}, "\x04", 0, 0, 0},
      {"ctrl_d_at_a_prompt", at_a_prompt, "\x04", 0, 0, 0},
      {"ctrl_c_at_the_pause", at_the_pause, "\x03", 0, std::nullopt, SIGINT},
      {"ctrl_c_at_a_prompt", at_a_prompt, "\x03", 0, std::nullopt, SIGINT},
      {"sigterm_at_a_prompt", at_a_prompt, "", SIGTERM, std::nullopt, SIGTERM},
      {"sigterm_at_the_pause", at_the_pause, "", SIGTERM, std::nullopt,
       SIGTERM},
      {"sighup_at_the_pause", at_the_pause, "", SIGHUP, std::nullopt, SIGHUP},
  };
  write_file("data.txt", kOneRecord);
  for (const ending& each : endings) {
    SCOPED_TRACE(each.name);
    terminal_session session;
    ASSERT_TRUE(session.started());
    play(session, each.before);
    if (HasFatalFailure()) return;
    if (each.keys.empty()) {
      ASSERT_EQ(kill(session.pid(), each.signal), 0);
    } else {
      session.type(each.keys);
    }
    const std::optional<int> status = session.wait_for_end();
    ASSERT_TRUE(status.has_value()) << "the program did not end";
    if (each.exit_status) {
      ASSERT_TRUE(WIFEXITED(*status)) << session.shown();
      EXPECT_EQ(WEXITSTATUS(*status), *each.exit_status);
    } else {
      ASSERT_TRUE(WIFSIGNALED(*status)) << session.shown();
      EXPECT_EQ(WTERMSIG(*status), each.ended_by_signal);
    }
    EXPECT_TRUE(
        same_terminal_settings(session.settings_before(), session.settings()));
    EXPECT_EQ(read_file("data.txt"), kOneRecord);
  }
}

// The numero sign of the program's own texts: the single byte 0xB9 unless
// the output is a terminal in a UTF-8 locale. Names are shown as stored.

// A name that holds both forms of the sign.
constexpr char kSignedName[] = "A-95 \xB9 5 \xE2\x84\x96 7";
const std::string kSignedRecord =
    record_text({"7", "1", "45", "1000", "A-95 \xB9 5 \xE2\x84\x96 7"});

bool has_utf8_locale() {
  const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  if (utf8 == locale_t{}) return false;
  freelocale(utf8);
  return true;
}

// Record 7 of kSignedRecord in the list, and the header of its subtract
// dialogue, with `sign` as the numero sign.
std::string list_line(std::string_view sign) {
  return cat("POL ", sign, "7.\t", kSignedName,
             " \tFuel.\tPrice: 45.\tVolume: 1000\n");
}
std::string subtract_header(std::string_view sign) {
  return cat("Substract the volume of POL ", sign, "7\n");
}

// Lists the store, then opens the subtract dialogue of record 7 and ends at
// its amount prompt with Ctrl-D. Gives what the terminal showed, with its
// line breaks (CR LF) as the program wrote them (LF).
std::string list_and_subtract(terminal_session& session) {
  play(session, {{"", "2\n"},
                 {kPausePrompt, "x"},
                 {"", "6\n"},
                 {kNumberPrompt, "7\n"},
                 {kSubtractVolumePrompt, "\x04"}});
  if (::testing::Test::HasFatalFailure()) return "";
  EXPECT_TRUE(session.wait_for_end().has_value());
  std::string shown = session.shown();
  for (std::size_t at = shown.find("\r\n"); at != std::string::npos;
       at = shown.find("\r\n", at)) {
    shown.erase(at, 1);
  }
  return shown;
}

bool holds(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

TEST_F(terminal_session_test, numero_sign_is_one_byte_outside_utf8) {
  write_file("data.txt", kSignedRecord);
  const struct {
    const char* name;
    locale_variables locale;
  } cases[] = {
      {"lc_all_c", {{"LC_ALL", "C"}}},
      {"lang_c", {{"LANG", "C"}}},
      {"no_locale_at_all", {}},
      {"lc_all_c_over_utf8_lang", {{"LANG", "C.UTF-8"}, {"LC_ALL", "C"}}},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    terminal_session session({each.locale, false});
    ASSERT_TRUE(session.started());
    const std::string shown = list_and_subtract(session);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(holds(shown, list_line(kNumeroSign))) << shown;
    EXPECT_TRUE(holds(shown, subtract_header(kNumeroSign))) << shown;
    EXPECT_FALSE(holds(shown, cat("POL ", kNumeroSignUtf8))) << shown;
  }
}

TEST_F(terminal_session_test, numero_sign_is_utf8_on_a_utf8_terminal) {
  if (!has_utf8_locale()) GTEST_SKIP() << "no C.UTF-8 locale on this machine";
  write_file("data.txt", kSignedRecord);
  const locale_variables cases[] = {
      {{"LANG", "C.UTF-8"}},
      {{"LC_ALL", "C.UTF-8"}},
      {{"LANG", "C"}, {"LC_CTYPE", "C.UTF-8"}},
  };
  for (const locale_variables& locale : cases) {
    SCOPED_TRACE(locale.back().first + "=" + locale.back().second);
    terminal_session session({locale, true});
    ASSERT_TRUE(session.started());
    const std::string shown = list_and_subtract(session);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(holds(shown, list_line(kNumeroSignUtf8))) << shown;
    EXPECT_TRUE(holds(shown, subtract_header(kNumeroSignUtf8))) << shown;
    EXPECT_FALSE(holds(shown, cat("POL ", kNumeroSign))) << shown;
    // The terminal draws the header whole, with no replacement mark.
    EXPECT_TRUE(holds(session.screen().text(),
                      cat("Substract the volume of POL \xE2\x84\x96"
                          "7\n")))
        << session.screen().text();
  }
}

TEST_F(terminal_session_test, piped_output_keeps_the_byte_in_every_locale) {
  write_file("data.txt", kSignedRecord);
  const locale_variables cases[] = {
      {{"LANG", "C.UTF-8"}},
      {{"LC_ALL", "C.UTF-8"}},
      {{"LC_ALL", "C"}},
  };
  for (const locale_variables& locale : cases) {
    SCOPED_TRACE(locale.back().first + "=" + locale.back().second);
    run_options options;
    options.locale = locale;
    const run_result result = run_program("2\n6\n7\n", options);
    EXPECT_EQ(result.output,
              cat(kMenu, list_line(kNumeroSign), kPause, kMenu, kNumberPrompt,
                  subtract_header(kNumeroSign), kSubtractVolumePrompt));
    EXPECT_EQ(result.exit_status, 0);
  }
}

}  // namespace
}  // namespace pol::testing
