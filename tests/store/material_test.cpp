// The stock record: its data-file text, the names it can be given, the
// operations that change its volume, name and price, and how the console's
// form shows a name.
#include "store/material.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/record_names.h"
#include "support/record_text.h"

namespace pol {
namespace {

using ::pol::testing::written_words;

using ::pol::testing::record_text;

// The largest value a std::uint32_t holds. One more wraps round to 0, so the overflow and
// underflow cases below are built around it.
constexpr std::uint32_t kMax = 4294967295u;

// The arguments of a record as plain literals, so that a case table can spell one out in braces.
// The order differs from the stored text, where the name comes last: {1, "Diesel fuel ", true, 45,
// 1000} is written as "1 1 45 1000" and then the name's line.
struct record_fields {
  std::uint32_t number;
  // Borrowed, not owned: the tables point it at string literals, which outlive the records made
  // from them.
  const char* name;
  bool is_fuel;
  std::uint32_t price;
  std::uint32_t volume;
};

// Builds the record by way of name_of, since the constructor is given a name object and not the
// bare characters.
material make(const record_fields& f) {
  return material(f.number, testing::name_of(f.name), f.is_fuel, f.price,
                  f.volume);
}

// An empty fixture that only gives its tests a suite name; they share no state.
class StoreMaterialText : public ::testing::Test {};

// The values sit where the digit count grows (9 to 10, 99 to 100) and where a signed 32-bit
// conversion would turn negative, from 2147483648 up.
TEST_F(StoreMaterialText, DecimalDigitsWithoutSignOrLeadingZeros) {
  struct {
    std::uint32_t value;
    const char* text;
  } const cases[] = {
      {0, "0"},
      {1, "1"},
      {9, "9"},
      {10, "10"},
      {99, "99"},
      {100, "100"},
      {1000, "1000"},
      {65536, "65536"},
      {1000000000, "1000000000"},
      {2147483647, "2147483647"},
      {2147483648u, "2147483648"},
      {4294967294u, "4294967294"},
      {kMax, "4294967295"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_decimal(c.value), c.text) << "value " << c.value;
  }
}

TEST_F(StoreMaterialText, StoreTextIsNumbersLineNameLineAndTerminator) {
  struct {
    record_fields fields;
    std::string text;
  } const cases[] = {
      {{0, "", false, 0, 0}, record_text({"0", "0", "0", "0", ""})},
      {{kMax, "Top", true, kMax, kMax},
       record_text({"4294967295", "1", "4294967295", "4294967295", "Top"})},
      {{1, "Diesel fuel ", true, 45, 1000},
       record_text({"1", "1", "45", "1000", "Diesel fuel "})},
      {{2, "Motor oil", false, 120, 0},
       record_text({"2", "0", "120", "0", "Motor oil"})},
      {{10, "Grease", false, 100, 10},
       record_text({"10", "0", "100", "10", "Grease"})},
      // The name's bytes pass through as they are: blanks, runs, tabs.
      {{7, "  Gear  oil\t80W ", false, 3, 4},
       record_text({"7", "0", "3", "4", "  Gear  oil\t80W "})},
      {{8, "   ", true, 5, 6}, record_text({"8", "1", "5", "6", "   "})},
      // Single-byte code-page letters, 0x80 to 0xFF.
      {{9, "\x80\x81\xB9 \xC0\xC8-92 \xFE\xFF", true, 50, 60},
       record_text(
           {"9", "1", "50", "60", "\x80\x81\xB9 \xC0\xC8-92 \xFE\xFF"})},
  };
  for (const auto& c : cases) {
    const material record = make(c.fields);
    EXPECT_EQ(record.to_store_text(), c.text) << "record " << c.fields.number;

    std::string appended = "before|";
    record.append_store_text(&appended);
    EXPECT_EQ(appended, "before|" + c.text) << "record " << c.fields.number;

    // The text around the name, as a long name is written: the name put in
    // at the place given makes the whole text, behind what stood before.
    for (const char* line_break : {"\n", "\r\n"}) {
      std::string around = std::string("before") + line_break;
      const std::size_t name_at =
          record.append_store_text_around_name(&around, line_break);
      around.insert(name_at, record.name());
      EXPECT_EQ(around, std::string("before") + line_break +
                            record.to_store_text(line_break))
          << "record " << c.fields.number;
    }
  }
}

class StoreRecordName : public ::testing::Test {};

// A name is refused exactly when one of its words begins with '<', which
// would end it there in data.txt, or when it holds a control character;
// every other text is kept byte for byte.
TEST_F(StoreRecordName, RefusesAWordThatEndsANameAndControlCharacters) {
  struct {
    std::string_view text;
    bool taken;
  } const cases[] = {
      {"", true},
      {"   ", true},
      {"Diesel fuel ", true},
      {"A<B", true},
      {"5W-30 >", true},
      {"\xC0\xC8-95\t\xFF", true},
      {"\x9B"
       "2J",
       true},
      {"<br/>", false},
      {"<", false},
      {"Oil <br/>", false},
      {"Oil\t<x", false},
      {"Oil\r\n<x", false},
      {" <", false},
      {"Bad\x1B]0;pwned\x07name", false},
      {"Oil\x7F", false},
      {std::string_view("a\0b", 3), false},
      {"Oil\r", false},
      {"\x1F", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "[" << c.text << "]");
    const std::optional<record_name> name =
        record_name::of(std::string(c.text));
    ASSERT_EQ(name.has_value(), c.taken);
    if (name) {
      EXPECT_EQ(name->text(), c.text);
    }
  }
  EXPECT_EQ(record_name().text(), "");
}

class StoreShownName : public ::testing::Test {};

// Stands for the Windows console's conversion of a name's text from its
// code page: each piece it is given, in brackets.
void bracketed(std::string_view text, std::string* out) {
  out->append("[").append(text).append("]");
}

// A name as each form shows it: as stored unless the form converts; on a
// terminal each control character as a caret and the byte 0x40 away from
// it, and only the text between them converted.
TEST_F(StoreShownName, MarksControlCharactersAndConvertsTheRest) {
  const display_form as_stored;
  const display_form converted{kNumeroSign, bracketed};
  const display_form marked{kNumeroSign, nullptr, true};
  const display_form marked_and_converted{kNumeroSign, bracketed, true};
  struct {
    const char* name;
    std::string_view stored;
    const display_form& form;
    std::string_view shown;
  } const cases[] = {
      {"as_stored", "Bad\x1B]0;pwned\x07name", as_stored,
       "Bad\x1B]0;pwned\x07name"},
      {"converted_whole", "Bad\x1B]0;pwned\x07name", converted,
       "[Bad\x1B]0;pwned\x07name]"},
      {"plain_name_marked", "Diesel fuel ", marked, "Diesel fuel "},
      {"title_sequence", "Bad\x1B]0;pwned\x07name", marked,
       "Bad^[]0;pwned^Gname"},
      {"delete", "Oil\x7F", marked, "Oil^?"},
      {"lowest_and_highest", std::string_view("\0 \x1F", 3), marked, "^@ ^_"},
      {"each_letter_control", "\x01\x1A\x1C\x1D\x1E", marked, "^A^Z^\\^]^^"},
      {"line_breaks", "a\r\nb\v\f", marked, "a^M^Jb^K^L"},
      {"tab_kept", "a\tb", marked, "a\tb"},
      {"past_ascii_kept", "\x9B\xB9\xFF", marked, "\x9B\xB9\xFF"},
      {"empty", "", marked, ""},
      {"converted_between_marks", "Bad\x1B]0;pwned\x07name",
       marked_and_converted, "[Bad]^[[]0;pwned]^G[name]"},
      {"converted_without_marks", "Caf\x82 au lait", marked_and_converted,
       "[Caf\x82 au lait]"},
      {"only_marks_converted", "\x1B\x1B\x7F", marked_and_converted, "^[^[^?"},
      {"control_at_both_ends", "\x07Oil\x07", marked_and_converted,
       "^G[Oil]^G"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // What a name shown before left in the holder is replaced.
    std::string shown = "left over";
    EXPECT_EQ(shown_name(c.stored, c.form, &shown), c.shown);
  }
}

// Where nothing is to be changed, the stored name itself is given and the
// holder is left alone: a list to a terminal copies no plain name.
TEST_F(StoreShownName, GivesTheStoredNameWhenNothingChanges) {
  const std::string_view stored = "Diesel fuel ";
  for (const display_form& form :
       {display_form{}, display_form{kNumeroSign, nullptr, true}}) {
    std::string shown = "untouched";
    const std::string_view result = shown_name(stored, form, &shown);
    EXPECT_EQ(result.data(), stored.data());
    EXPECT_EQ(shown, "untouched");
  }
}

class StoreMaterialChange : public ::testing::Test {};

// One row for either direction of change. Where `taken` is false, volume_after repeats volume, as
// a refused change must leave the record as it was.
struct volume_case {
  std::uint32_t volume;
  std::uint32_t amount;
  bool taken;
  std::uint32_t volume_after;
};

TEST_F(StoreMaterialChange, IncreaseVolumeRefusesToOverflow) {
  const volume_case cases[] = {
      {0, 0, true, 0},
      {1000, 24, true, 1024},
      {0, kMax, true, kMax},
      {kMax - 1, 1, true, kMax},
      {4294967000u, 295, true, kMax},
      {kMax, 0, true, kMax},
      // Sums above 4294967295 are refused and change nothing.
      {kMax, 1, false, kMax},
      {4294967000u, 296, false, 4294967000u},
      {1, kMax, false, 1},
      {2147483648u, 2147483648u, false, 2147483648u},
      {kMax, kMax, false, kMax},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "volume " << c.volume << " + " << c.amount);
    material record(5, testing::name_of("Oil "), false, 70, c.volume);
    EXPECT_EQ(record.increase_volume(c.amount), c.taken);
    EXPECT_EQ(record.volume(), c.volume_after);
    // Nothing but the volume is touched.
    EXPECT_EQ(record.to_store_text(),
              record_text(written_words(5, false, 70, c.volume_after, "Oil ")));
  }
}

TEST_F(StoreMaterialChange, DecreaseVolumeTakesOnlyWhatIsThere) {
  const volume_case cases[] = {
      {100, 100, true, 0},  // equal is enough and leaves 0
      {100, 101, false, 100},
      {0, 0, true, 0},
      {0, 1, false, 0},
      {100, 0, true, 100},
      {1000, 30, true, 970},
      {kMax, kMax, true, 0},
      {kMax, 1, true, kMax - 1},
      {5, kMax, false, 5},
      {2147483647, 2147483648u, false, 2147483647},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "volume " << c.volume << " - " << c.amount);
    material record(6, testing::name_of("Kerosene "), true, 80, c.volume);
    EXPECT_EQ(record.decrease_volume(c.amount), c.taken);
    EXPECT_EQ(record.volume(), c.volume_after);
    EXPECT_EQ(
        record.to_store_text(),
        record_text(written_words(6, true, 80, c.volume_after, "Kerosene ")));
  }
}

TEST_F(StoreMaterialChange, SetNameAndPriceKeepsNumberFlagAndVolume) {
  struct {
    record_fields before;
    const char* name;
    std::uint32_t price;
    std::string text_after;
  } const cases[] = {
      {{7, "Old name ", true, 45, 1000},
       "  New  name",
       99,
       record_text({"7", "1", "99", "1000", "  New  name"})},
      {{kMax, "Grease ", false, kMax, kMax},
       "",
       0,
       record_text({"4294967295", "0", "0", "4294967295", ""})},
      {{3, "", false, 0, 0},
       "\xC0\xC8-95\t\xFF",
       kMax,
       record_text({"3", "0", "4294967295", "0", "\xC0\xC8-95\t\xFF"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "record " << c.before.number);
    material record = make(c.before);
    record.set_name_and_price(testing::name_of(c.name), c.price);
    EXPECT_EQ(record.get_number(), c.before.number);
    EXPECT_EQ(record.is_fuel(), c.before.is_fuel);
    EXPECT_EQ(record.volume(), c.before.volume);
    EXPECT_EQ(record.name(), c.name);
    EXPECT_EQ(record.price(), c.price);
    EXPECT_EQ(record.to_store_text(), c.text_after);
  }
}

}  // namespace
}  // namespace pol
