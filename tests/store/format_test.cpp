// The data file's grammar on its own: number words (whole and byte by byte),
// the flag word, where a name ends, and a record's text.
#include "store/format.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/failure.h"
#include "store/internal/store_reader.h"
#include "support/failure_printer.h"
#include "support/program_texts.h"
#include "support/reader_paths.h"
#include "support/record_text.h"
#include "support/string_source.h"

namespace pol {
namespace {

TEST(StoreFormat, NumberWords) {
  struct {
    std::string_view word;
    std::optional<std::uint32_t> value;
  } const cases[] = {
      {"0", 0u},
      {"7", 7u},
      {"+7", 7u},
      {"007", 7u},
      {"+000", 0u},
      {"4294967295", 4294967295u},
      {"04294967295", 4294967295u},
      {"4294967296", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-0", std::nullopt},
      {"-1", std::nullopt},
      {"++1", std::nullopt},
      {"1+", std::nullopt},
      {"12abc", std::nullopt},
      {"1,000", std::nullopt},
      {"1.5", std::nullopt},
      {"4:", std::nullopt},
      {":", std::nullopt},
      {"4/", std::nullopt},
      {"/4", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_unsigned(c.word), c.value) << "[" << c.word << "]";
  }
}

// A number word read a byte at a time: how many of its bytes are taken
// before the first that cannot belong to it, and what the whole word is
// worth, for the data file's words ('+' only) and the console's answers
// ('-' too).
TEST(StoreFormat, NumberWordsByteByByte) {
  using signs = number_word::signs;
  struct {
    std::string_view word;
    signs allowed;
    std::size_t taken;
    std::optional<std::uint32_t> value;
    bool negative;
  } const cases[] = {
      {"7", signs::plus, 1, 7u, false},
      {"+007", signs::plus, 4, 7u, false},
      {"4294967295", signs::plus, 10, 4294967295u, false},
      {"4294967296", signs::plus, 9, std::nullopt, false},
      {"00004294967296", signs::plus, 13, std::nullopt, false},
      {"-7", signs::plus, 0, std::nullopt, false},
      {"-7", signs::plus_or_minus, 2, 7u, true},
      {"-0", signs::plus_or_minus, 2, 0u, true},
      {"-4294967295", signs::plus_or_minus, 11, 4294967295u, true},
      {"-", signs::plus_or_minus, 1, std::nullopt, true},
      {"+", signs::plus, 1, std::nullopt, false},
      {"", signs::plus, 0, std::nullopt, false},
      {"1,000", signs::plus, 1, std::nullopt, false},
      {"12abc", signs::plus_or_minus, 2, std::nullopt, false},
      {"1.5", signs::plus, 1, std::nullopt, false},
      {"7-", signs::plus_or_minus, 1, std::nullopt, false},
      {"7+", signs::plus, 1, std::nullopt, false},
      {"++1", signs::plus, 1, std::nullopt, false},
      {"+-1", signs::plus_or_minus, 1, std::nullopt, false},
      {"-+1", signs::plus_or_minus, 1, std::nullopt, true},
      {"1 2", signs::plus, 1, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("[") + std::string(c.word) + "]");
    number_word word(c.allowed);
    std::size_t taken = 0;
    while (taken < c.word.size() && word.take(c.word[taken])) ++taken;
    EXPECT_EQ(taken, c.taken);
    // Once a byte is refused, so is every byte after it.
    if (taken < c.word.size()) {
      EXPECT_FALSE(word.take('1'));
    }
    EXPECT_EQ(word.value(), c.value);
    EXPECT_EQ(word.negative(), c.negative);
  }
}

// Only the value is kept: a word of a million leading zeros costs nothing
// and keeps its value, and digits far past the largest value stay too large
// however many follow.
TEST(StoreFormat, LongNumberWords) {
  const std::string zeros(1000000, '0');
  EXPECT_EQ(parse_unsigned(zeros + "4294967295"), 4294967295u);
  EXPECT_EQ(parse_unsigned(zeros), 0u);
  EXPECT_EQ(parse_unsigned(std::string(1000000, '9')), std::nullopt);
  EXPECT_EQ(parse_unsigned("42949672950000000000000000000000"), std::nullopt);
}

TEST(StoreFormat, FlagWords) {
  struct {
    std::string_view word;
    std::optional<bool> is_fuel;
  } const cases[] = {
      {"1", true},           {"0", false},          {"+1", true},
      {"001", true},         {"00", false},         {"+0", false},
      {"-0", false},         {"-00", false},        {"2", std::nullopt},
      {"10", std::nullopt},  {"-1", std::nullopt},  {"-01", std::nullopt},
      {"-", std::nullopt},   {"+", std::nullopt},   {"+-0", std::nullopt},
      {"-+0", std::nullopt}, {"--0", std::nullopt}, {"0-", std::nullopt},
      {":", std::nullopt},   {"/", std::nullopt},   {"x", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_flag(c.word), c.is_fuel) << "[" << c.word << "]";
  }
}

TEST(StoreFormat, WordsThatEndAName) {
  struct {
    std::string_view name;
    bool holds_name_end;
  } const cases[] = {
      {"Motor oil", false}, {"a<b", false},      {"oil< 5", false},
      {"", false},          {"<br/>", true},     {"Oil <br/>", true},
      {"Oil <", true},      {"tab\t<y", true},   {"   <x", true},
      {"cr\r<x", true},     {"vt\v<x ff", true}, {"a\xB9<", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(holds_name_end(c.name), c.holds_name_end) << "[" << c.name << "]";
  }
  EXPECT_TRUE(ends_name("<br/>"));
  EXPECT_TRUE(ends_name("<"));
  EXPECT_FALSE(ends_name("b<"));
  EXPECT_FALSE(ends_name(""));
}

// The control characters are the bytes below 0x20 but the tab, and 0x7F;
// the edges on both sides of each range, and the bytes past ASCII.
TEST(StoreFormat, ControlCharacters) {
  struct {
    char byte;
    bool control;
  } const cases[] = {
      {'\0', true},    {'\x07', true},  {'\x08', true}, {'\t', false},
      {'\n', true},    {'\r', true},    {'\x1B', true}, {'\x1F', true},
      {' ', false},    {'~', false},    {'\x7F', true}, {'\x80', false},
      {'\x9B', false}, {'\xFF', false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_control_character(c.byte), c.control)
        << static_cast<int>(static_cast<unsigned char>(c.byte));
  }
  struct {
    std::string_view text;
    bool holds;
  } const texts[] = {
      {"", false},
      {"Diesel fuel", false},
      {"tab\tbetween", false},
      {"\xB9 \xE2\x84\x96", false},
      {"Bad\x1B]0;pwned\x07name", true},
      {"at the end\x7F", true},
      {std::string_view("\0leading", 8), true},
      {"cr\rinside", true},
  };
  for (const auto& t : texts) {
    EXPECT_EQ(holds_control_character(t.text), t.holds) << "[" << t.text << "]";
  }
}

TEST(StoreFormat, WhiteSpaceIsTheClassicLocales) {
  for (int c = 0; c < 256; ++c) {
    const bool expected = c == ' ' || c == '\t' || c == '\n' || c == '\v' ||
                          c == '\f' || c == '\r';
    EXPECT_EQ(is_white_space(static_cast<char>(c)), expected) << c;
  }
}

// A record's text, byte for byte, in both line break styles: the one place
// where the written form stands spelt out. The tests' own record writer
// (support/record_text.h) must give the same bytes, as every other test
// writes its records through it; and the text reads back field for field.
TEST(StoreFormat, RecordTextIsTheWrittenForm) {
  struct {
    std::uint32_t number;
    bool is_fuel;
    std::uint32_t price;
    std::uint32_t volume;
    std::string_view name;
    std::string_view line_break;
    std::string_view text;
  } const cases[] = {
      {1, true, 45, 1000, "Diesel fuel", "\n",
       "1 1 45 1000\nDiesel fuel\n<br/>\n"},
      {1, true, 45, 1000, "Diesel fuel ", "\r\n",
       "1 1 45 1000\r\nDiesel fuel \r\n<br/>\r\n"},
      {0, false, 0, 0, "", "\n", "0 0 0 0\n\n<br/>\n"},
      {4294967295u, false, 4294967295u, 4294967295u, "Oil \xB9", "\r\n",
       "4294967295 0 4294967295 4294967295\r\nOil \xB9\r\n<br/>\r\n"},
  };
  for (const auto& c : cases) {
    std::string text;
    append_record_text(c.number, c.is_fuel, c.price, c.volume, c.name,
                       c.line_break, &text);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(
        testing::record_text(testing::written_words(c.number, c.is_fuel,
                                                    c.price, c.volume, c.name),
                             c.line_break),
        c.text);

    testing::string_source source(text);
    store_reader reader = reader_paths::make(&source);
    const read_result result = reader.read_material();
    ASSERT_EQ(result.status, read_status::record);
    EXPECT_EQ(result.record->get_number(), c.number);
    EXPECT_EQ(result.record->is_fuel(), c.is_fuel);
    EXPECT_EQ(result.record->price(), c.price);
    EXPECT_EQ(result.record->volume(), c.volume);
    EXPECT_EQ(reader.read_material().status, read_status::end);
  }
}

// Only LF and CR LF are line break styles, and each style's bytes give it
// back.
TEST(StoreFormat, LineBreakStyles) {
  const struct {
    std::string_view bytes;
    std::optional<line_break_style> style;
  } cases[] = {
      {"\n", line_break_style::line_feed},
      {"\r\n", line_break_style::carriage_return_line_feed},
      {"\r", std::nullopt},
      {"\n\r", std::nullopt},
      {"", std::nullopt},
      {"\r\n\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.bytes)));
    EXPECT_EQ(line_break_style_of(c.bytes), c.style);
    if (c.style) {
      EXPECT_EQ(line_break_text(*c.style), c.bytes);
    }
  }
}

}  // namespace
}  // namespace pol
