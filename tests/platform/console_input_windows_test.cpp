// A line from a Windows console in its input code page: the code page's own
// bytes for every letter it has; a line with a letter it lacks is refused
// whole, not stored with a '?' or a look-alike letter in its place, while a
// '?' the operator typed is a '?'. The lines of a console input, taken from
// the pieces of text the console gives: cut at their line break and at the
// end-of-file mark (Ctrl+Z), which the stored text never holds, and after
// which the input has ended.
#include "platform/console_input_windows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace pol::platform {
namespace {

constexpr std::uint32_t kUnitedStates = 437;
constexpr std::uint32_t kWesternEurope = 850;
constexpr std::uint32_t kRussianDos = 866;
constexpr std::uint32_t kCyrillic = 1251;
constexpr std::uint32_t kUtf8 = 65001;

// "Дизель" (diesel).
constexpr std::wstring_view kDiesel = L"\u0414\u0438\u0437\u0435\u043B\u044C";

struct code_page_case {
  const char* name;
  std::wstring_view line;
  std::uint32_t code_page;
  // The bytes stored; nothing: the line is unstorable.
  const char* bytes;
};

void PrintTo(const code_page_case& c, std::ostream* os) { *os << c.name; }

const code_page_case kCases[] = {
    {"ascii_on_437", L"Diesel fuel", kUnitedStates, "Diesel fuel"},
    {"typed_question_mark", L"A-95?", kUnitedStates, "A-95?"},
    {"empty_line", L"", kUnitedStates, ""},
    {"letters_437_has", L"\u00FC \u00E9 \u207F", kUnitedStates,
     "\x81 \x82 \xFC"},
    {"cyrillic_on_437", kDiesel, kUnitedStates, nullptr},
    {"one_cyrillic_letter_on_437", L"Oil \u0416", kUnitedStates, nullptr},
    {"cyrillic_on_850", kDiesel, kWesternEurope, nullptr},
    // A best fit would store 'a' for U+0101.
    {"no_best_fit_on_437", L"\u0101", kUnitedStates, nullptr},
    {"cyrillic_on_866", kDiesel, kRussianDos, "\x84\xA8\xA7\xA5\xAB\xEC"},
    {"cyrillic_on_1251", kDiesel, kCyrillic, "\xC4\xE8\xE7\xE5\xEB\xFC"},
    {"latin_letter_1251_lacks", L"\u00FC", kCyrillic, nullptr},
    {"cyrillic_in_utf8", kDiesel, kUtf8,
     "\xD0\x94\xD0\xB8\xD0\xB7\xD0\xB5\xD0\xBB\xD1\x8C"},
    {"outside_the_basic_plane_in_utf8", L"\U0001F6E2", kUtf8,
     "\xF0\x9F\x9B\xA2"},
    {"outside_the_basic_plane_on_437", L"\U0001F6E2", kUnitedStates, nullptr},
    {"lone_surrogate_in_utf8", L"a\xD800", kUtf8, nullptr},
};

class typed_line_in_code_page_test
    : public ::testing::TestWithParam<code_page_case> {};

TEST_P(typed_line_in_code_page_test, stores_the_code_pages_bytes_or_refuses) {
  const code_page_case& c = GetParam();
  const typed_line typed = typed_line_in_code_page(c.line, c.code_page);
  EXPECT_EQ(typed.code_page, c.code_page);
  if (c.bytes == nullptr) {
    EXPECT_EQ(typed.what, typed_line::status::unstorable);
    EXPECT_EQ(typed.text, "");
  } else {
    EXPECT_EQ(typed.what, typed_line::status::line);
    EXPECT_EQ(typed.text, c.bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(
    console_input, typed_line_in_code_page_test, ::testing::ValuesIn(kCases),
    [](const ::testing::TestParamInfo<code_page_case>& info) {
      return std::string(info.param.name);
    });

// What one read gives: a line's text, an unstorable line, or the end.
struct read_result {
  typed_line::status what;
  std::string text;
};

const read_result kEnd = {typed_line::status::ended, ""};
const read_result kUnstorable = {typed_line::status::unstorable, ""};

read_result line(std::string text) {
  return {typed_line::status::line, std::move(text)};
}

struct typed_text_case {
  const char* name;
  // What the console gives, one piece a read; then it cannot be read.
  std::vector<std::wstring> pieces;
  // What the reads give, one after another, up to the end.
  std::vector<read_result> reads;
  // How many reads of the console that takes: none after an end mark.
  std::size_t console_reads;
  std::uint32_t code_page = kUnitedStates;
};

void PrintTo(const typed_text_case& c, std::ostream* os) { *os << c.name; }

const typed_text_case kTypedTexts[] = {
    {"one_line", {L"Diesel fuel\r\n"}, {line("Diesel fuel"), kEnd}, 2},
    {"line_feed_alone", {L"Diesel\n"}, {line("Diesel"), kEnd}, 2},
    {"empty_line", {L"\r\n", L"Oil\r\n"}, {line(""), line("Oil"), kEnd}, 3},
    {"line_in_pieces",
     {L"Die", L"sel fu", L"el\r\n"},
     {line("Diesel fuel"), kEnd},
     4},
    {"line_break_in_two_pieces",
     {L"Diesel\r", L"\n", L"Oil\r\n"},
     {line("Diesel"), line("Oil"), kEnd},
     4},
    // "Diesel", Ctrl+Z, Enter.
    {"end_mark_behind_the_text",
     {L"Diesel\x1A\r\n", L"Oil\r\n"},
     {line("Diesel"), kEnd},
     1},
    {"end_mark_alone", {L"\x1A\r\n", L"Oil\r\n"}, {kEnd}, 1},
    {"end_mark_inside_the_text",
     {L"Diesel\x1A fuel\r\n"},
     {line("Diesel"), kEnd},
     1},
    {"end_mark_in_a_later_piece",
     {L"Die", L"sel\x1A\r\n", L"Oil\r\n"},
     {line("Diesel"), kEnd},
     2},
    {"end_mark_on_the_second_line",
     {L"Diesel\r\n", L"Oil\x1A\r\n", L"Grease\r\n"},
     {line("Diesel"), line("Oil"), kEnd},
     2},
    {"console_fails_within_a_line", {L"Die"}, {line("Die"), kEnd}, 2},
    {"console_fails_at_once", {}, {kEnd}, 1},
    {"line_in_the_code_page",
     {L"\u0414\x1A\r\n"},
     {line("\x84"), kEnd},
     1,
     kRussianDos},
    {"unstorable_line_then_another",
     {L"\u0414\r\n", L"Oil\r\n"},
     {kUnstorable, line("Oil"), kEnd},
     3},
};

class typed_line_reader_test
    : public ::testing::TestWithParam<typed_text_case> {};

TEST_P(typed_line_reader_test, gives_the_lines_up_to_the_end) {
  const typed_text_case& c = GetParam();
  std::size_t console_reads = 0;
  typed_line_reader reader([&] {
    const std::size_t at = console_reads++;
    return at < c.pieces.size() ? c.pieces[at] : std::wstring();
  });
  for (std::size_t i = 0; i < c.reads.size(); ++i) {
    const typed_line typed = reader.read(c.code_page);
    EXPECT_EQ(typed.what, c.reads[i].what) << "read " << i;
    EXPECT_EQ(typed.text, c.reads[i].text) << "read " << i;
  }
  // The end stays, and the console is not read again.
  EXPECT_EQ(reader.read(c.code_page).what, typed_line::status::ended);
  EXPECT_EQ(console_reads, c.console_reads);
}

INSTANTIATE_TEST_SUITE_P(
    console_input, typed_line_reader_test, ::testing::ValuesIn(kTypedTexts),
    [](const ::testing::TestParamInfo<typed_text_case>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace pol::platform
