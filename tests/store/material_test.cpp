// The stock record: its data-file text, the names it can be given, and the
// operations that change its volume, name and price.
#include "store/material.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "support/record_names.h"

namespace pol {
namespace {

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
    // A std::string and not a pointer, because the loop joins it to a literal with +, which two
    // character pointers do not allow.
    std::string text;
  } const cases[] = {
      {{0, "", false, 0, 0}, "0 0 0 0\n\n<br/>\n"},
      {{kMax, "Top", true, kMax, kMax},
       "4294967295 1 4294967295 4294967295\nTop\n<br/>\n"},
      {{1, "Diesel fuel ", true, 45, 1000},
       "1 1 45 1000\nDiesel fuel \n<br/>\n"},
      {{2, "Motor oil", false, 120, 0}, "2 0 120 0\nMotor oil\n<br/>\n"},
      {{10, "Grease", false, 100, 10}, "10 0 100 10\nGrease\n<br/>\n"},
      // The name's bytes pass through as they are: blanks, runs, tabs.
      {{7, "  Gear  oil\t80W ", false, 3, 4},
       "7 0 3 4\n  Gear  oil\t80W \n<br/>\n"},
      {{8, "   ", true, 5, 6}, "8 1 5 6\n   \n<br/>\n"},
      // Single-byte code-page letters, 0x80 to 0xFF.
      {{9, "\x80\x81\xB9 \xC0\xC8-92 \xFE\xFF", true, 50, 60},
       "9 1 50 60\n\x80\x81\xB9 \xC0\xC8-92 \xFE\xFF\n<br/>\n"},
  };
  for (const auto& c : cases) {
    const material record = make(c.fields);
    EXPECT_EQ(record.to_store_text(), c.text) << "record " << c.fields.number;

    // Starts non-empty so that a call which overwrote the string instead of adding to it would
    // show.
    std::string appended = "before|";
    record.append_store_text(&appended);
    EXPECT_EQ(appended, "before|" + c.text) << "record " << c.fields.number;

    // The text around the name, as a long name is written: the name put in
    // at the place given makes the whole text, behind what stood before.
    for (const char* line_break : {"\n", "\r\n"}) {
      std::string around = std::string("before") + line_break;
      // The place returned counts from the start of the whole string, not from where the appending
      // began. For record 2 with "\n", "before\n" takes 7 bytes and "2 0 120 0\n" takes 10, so the
      // name belongs at 17.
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
// would end it there in data.txt; every other text is kept byte for byte.
TEST_F(StoreRecordName, RefusesOnlyAWordThatEndsAName) {
  struct {
    const char* text;
    bool taken;
  } const cases[] = {
      {"", true},         {"   ", true},        {"Diesel fuel ", true},
      {"A<B", true},      {"5W-30 >", true},    {"\xC0\xC8-95\t\xFF", true},
      {"<br/>", false},   {"<", false},         {"Oil <br/>", false},
      {"Oil\t<x", false}, {"Oil\r\n<x", false}, {" <", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "[" << c.text << "]");
    const std::optional<record_name> name = record_name::of(c.text);
    // An ASSERT, so the first wrong answer ends the test and the later rows are not tried.
    ASSERT_EQ(name.has_value(), c.taken);
    if (name) {
      EXPECT_EQ(name->text(), c.text);
    }
  }
  // A default-made name equals the empty text, which the first row shows to be an accepted name.
  EXPECT_EQ(record_name().text(), "");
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

// The limit itself is still allowed: 4294967000 + 295 gives exactly 4294967295. With 296 the
// 32-bit sum would wrap to 0, as would 2147483648 added to itself, so the refusal has to come
// before a wrapped sum is stored.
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
    // A fresh record for each row, so no volume carries over. The name's trailing blank must
    // survive into the text compared below.
    material record(5, testing::name_of("Oil "), false, 70, c.volume);
    EXPECT_EQ(record.increase_volume(c.amount), c.taken);
    EXPECT_EQ(record.volume(), c.volume_after);
    // Nothing but the volume is touched.
    EXPECT_EQ(record.to_store_text(),
              "5 0 70 " + to_decimal(c.volume_after) + "\nOil \n<br/>\n");
  }
}

// An unsigned difference never goes below zero but wraps: 5 - 4294967295 would give 6, and
// 2147483647 - 2147483648 would give 4294967295. The amount must therefore be compared with the
// volume, not the result tested for being negative.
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
    // A fuel record here, where the increase test uses one that is not, so the flag is seen to
    // survive with either value.
    material record(6, testing::name_of("Kerosene "), true, 80, c.volume);
    EXPECT_EQ(record.decrease_volume(c.amount), c.taken);
    EXPECT_EQ(record.volume(), c.volume_after);
    // Comparing the whole text also catches a change to the number, flag, price or name, after
    // refused decreases as well as taken ones.
    EXPECT_EQ(record.to_store_text(),
              "6 1 80 " + to_decimal(c.volume_after) + "\nKerosene \n<br/>\n");
  }
}

// The rows replace a name by another, by none, and an empty one by code-page bytes, with prices at
// both ends of the range. An empty name still keeps its line, hence the two line breaks in a row.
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
       "7 1 99 1000\n  New  name\n<br/>\n"},
      {{kMax, "Grease ", false, kMax, kMax},
       "",
       0,
       "4294967295 0 0 4294967295\n\n<br/>\n"},
      {{3, "", false, 0, 0},
       "\xC0\xC8-95\t\xFF",
       kMax,
       "3 0 4294967295 0\n\xC0\xC8-95\t\xFF\n<br/>\n"},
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
    // Checks that the text follows the new values: record 7 goes from price 45 to 99 while its
    // flag 1 and volume 1000 stay, giving "7 1 99 1000".
    EXPECT_EQ(record.to_store_text(), c.text_after);
  }
}

}  // namespace
}  // namespace pol
