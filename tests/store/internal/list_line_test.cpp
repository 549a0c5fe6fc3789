// The list line of a record: its bytes in each display form, written from
// a record's values or copied from its text as data.txt holds it, and
// nothing written before it or past its slack.
#include "store/internal/list_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "store/material.h"
#include "support/record_names.h"
#include "support/record_text.h"

namespace pol {
namespace {

using ::pol::testing::record_words;

using ::pol::testing::record_text;
using ::pol::testing::written_words;

using ::pol::testing::number_line;

constexpr std::uint32_t kMax = 4294967295u;

struct record_fields {
  std::uint32_t number;
  const char* name;
  bool is_fuel;
  std::uint32_t price;
  std::uint32_t volume;
};

material make(const record_fields& f) {
  return material(f.number, testing::name_of(f.name), f.is_fuel, f.price,
                  f.volume);
}

// The form where every byte is one character, names as stored.
const display_form kSingleByte = {"\xB9"};

// `line` as write() writes it into a buffer with the slack it needs, and
// checked against the same line written as its head, its name and its tail,
// and against the bytes around it: none before it is touched, none beyond
// the slack.
std::string written_line(const list_line& line) {
  constexpr char kGuard = '\x7F';
  constexpr std::size_t kBefore = 8;
  std::string buffer(kBefore + line.size() + kListLineSlack + 8, kGuard);
  char* const start = buffer.data() + kBefore;
  EXPECT_EQ(line.write(start), start + line.size());
  EXPECT_EQ(buffer.substr(0, kBefore), std::string(kBefore, kGuard));
  EXPECT_EQ(buffer.substr(kBefore + line.size() + kListLineSlack),
            std::string(8, kGuard));
  const std::string text(start, line.size());
  std::string parts(line.head_size() + kListLineSlack, '\0');
  EXPECT_EQ(line.write_head(parts.data()), parts.data() + line.head_size());
  parts.resize(line.head_size());
  parts += line.name;
  const std::size_t tail_at = parts.size();
  parts.resize(tail_at + line.tail_size() + kListLineSlack);
  EXPECT_EQ(line.write_tail(parts.data() + tail_at),
            parts.data() + tail_at + line.tail_size());
  parts.resize(tail_at + line.tail_size());
  EXPECT_EQ(parts, text) << "head, name and tail";
  return text;
}

// `record`'s list line in `form`, made from its values as the list makes
// the line of a record that data.txt holds in another form.
std::string line_of(const material& record, const display_form& form) {
  const record_digits digits(record);
  std::string shown;
  return written_line(list_line::of_digits(
      form.numero_sign, digits, shown_name(record.name(), form, &shown)));
}

class StoreListLine : public ::testing::Test {};

TEST_F(StoreListLine, ListLineBytes) {
  struct {
    record_fields fields;
    std::string line;
  } const cases[] = {
      {{1, "Diesel fuel ", true, 45, 1000},
       "POL \xB9"
       "1.\tDiesel fuel \tFuel.\tPrice: 45.\tVolume: 1000\n"},
      {{2, "Motor oil", false, 120, 0},
       "POL \xB9"
       "2.\tMotor oil\tLubricant.\tPrice: 120.\tVolume: 0\n"},
      {{0, "", false, 0, 0},
       "POL \xB9"
       "0.\t\tLubricant.\tPrice: 0.\tVolume: 0\n"},
      {{kMax, "Max", true, kMax, kMax},
       "POL \xB9"
       "4294967295.\tMax\tFuel.\tPrice: 4294967295.\tVolume: 4294967295\n"},
      {{30, "\xC4\xE8\xE7\xE5\xEB\xFC ", true, 100, 200},
       "POL \xB9"
       "30.\t\xC4\xE8\xE7\xE5\xEB\xFC \tFuel.\tPrice: 100.\tVolume: 200\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(line_of(make(c.fields), kSingleByte), c.line)
        << "record " << c.fields.number;
  }
}

// The list writes each line where the one before it ended.
TEST_F(StoreListLine, ListLinesFollowEachOtherInOneBuffer) {
  const list_line lines[] = {{"\xB9", "1", "A ", true, "1", "2"},
                             {"\xB9", "2", "B ", false, "3", "4"}};
  char buffer[128];
  char* end = buffer;
  for (const list_line& line : lines) end = line.write(end);
  EXPECT_EQ(std::string_view(buffer, static_cast<std::size_t>(end - buffer)),
            "POL \xB9"
            "1.\tA \tFuel.\tPrice: 1.\tVolume: 2\n"
            "POL \xB9"
            "2.\tB \tLubricant.\tPrice: 3.\tVolume: 4\n");
}

// The list copies the digits and the name of a record as data.txt holds
// them, reading on into the record's text where it may: every length of a
// name around the size of the blocks it is copied in comes out whole, with
// and without leave to read past it, and nothing past the record's text is
// read (the text stands at the end of its own allocation, where memcheck
// and the sanitizers see a read beyond).
TEST_F(StoreListLine, ListLineCopiesWrittenTextOfEveryLength) {
  for (std::size_t name_size = 0; name_size <= 3 * kListLineSlack + 1;
       ++name_size) {
    std::string name;
    for (std::size_t i = 0; i < name_size; ++i) {
      name.push_back(static_cast<char>('a' + i % 26));
    }
    const std::string stored =
        record_text({"4294967295", "1", "7", "12", name});
    const auto text = std::make_unique<char[]>(stored.size());
    std::memcpy(text.get(), stored.data(), stored.size());
    const std::string_view record(text.get(), stored.size());
    const char* const end = record.data() + record.size();
    const std::string expected =
        "POL \xB9"
        "4294967295.\t" +
        name + "\tFuel.\tPrice: 7.\tVolume: 12\n";
    for (const bool name_readable : {false, true}) {
      SCOPED_TRACE("name of " + std::to_string(name_size) + " bytes" +
                   (name_readable ? ", read on" : ""));
      const list_line line{
          "\xB9", record.substr(0, 10),         record.substr(18, name_size),
          true,   record.substr(13, 1),         record.substr(15, 2),
          end,    name_readable ? end : nullptr};
      EXPECT_EQ(written_line(line), expected);
    }
  }
}

// The line of a record in the written form, written straight from its text
// in the reader's buffer, is the line of its values, for every length of a
// name around the size of the blocks it is copied in, each sign and flag
// and numbers of one and ten digits; nothing before the line is touched,
// nothing past the slack, and nothing is read past the slack behind the
// buffer's filled part, where the record ends (the buffer's end is that of
// its allocation, where the sanitizers see a read beyond).
TEST_F(StoreListLine, WrittenRecordsLineStraightFromTheBuffer) {
  for (std::size_t name_size = 0; name_size <= 3 * kListLineSlack + 1;
       ++name_size) {
    std::string name;
    for (std::size_t i = 0; i < name_size; ++i) {
      name.push_back(i % 5 == 4 ? ' ' : static_cast<char>('a' + i % 26));
    }
    for (const bool is_fuel : {false, true}) {
      for (const std::uint32_t value : {0u, kMax}) {
        const std::string digits = std::to_string(value);
        const std::string stored =
            record_text(written_words(value, is_fuel, value, value, name));
        const auto buffer =
            std::make_unique<char[]>(stored.size() + kWrittenRecordSlack);
        std::memset(buffer.get(), '\0', stored.size() + kWrittenRecordSlack);
        std::memcpy(buffer.get(), stored.data(), stored.size());
        const std::string_view record(buffer.get(), stored.size());
        written_record written;
        written.number = value;
        written.is_fuel = is_fuel;
        written.text = record;
        written.number_digits = record.substr(0, digits.size());
        written.price_digits = record.substr(digits.size() + 3, digits.size());
        written.volume_digits =
            record.substr(2 * digits.size() + 4, digits.size());
        written.name = record.substr(3 * digits.size() + 5, name_size);
        for (const std::string_view sign : {kNumeroSign, kNumeroSignUtf8}) {
          SCOPED_TRACE(::testing::Message()
                       << "name of " << name_size << " bytes, " << value
                       << (is_fuel ? ", fuel" : "") << ", sign of "
                       << sign.size());
          const material values(value, testing::name_of(name), is_fuel, value,
                                value);
          const std::string expected =
              line_of(values, display_form{sign, nullptr});
          constexpr char kGuard = '\x7F';
          std::string out(8 + expected.size() + kListLineSlack + 8, kGuard);
          char* const start = out.data() + 8;
          EXPECT_EQ(write_written_line(start, sign, written),
                    start + expected.size());
          EXPECT_EQ(out.substr(8, expected.size()), expected);
          EXPECT_EQ(out.substr(0, 8), std::string(8, kGuard));
          EXPECT_EQ(out.substr(8 + expected.size() + kListLineSlack),
                    std::string(8, kGuard));
        }
      }
    }
  }
}

// A line that reads on past its digits and its name, into the record's
// text, is the line written from their own bytes alone, in each sign and
// for each flag, for every length of a name around the size of the blocks
// it is copied in; nothing before the line is touched, nothing past the
// slack, and nothing past the record's text is read (it stands at the end
// of its own allocation).
TEST_F(StoreListLine, ReadingOnIntoTheTextGivesTheSameLine) {
  struct {
    record_words words;  // but the name
    bool is_fuel;
  } const records[] = {
      {{"4294967295", "1", "7", "12"}, true},
      {{"1", "0", "4294967295", "4294967295"}, false},
      {{"25", "1", "0", "0"}, true},
  };
  for (const std::string_view sign : {kNumeroSign, kNumeroSignUtf8}) {
    for (const auto& r : records) {
      for (std::size_t name_size = 0; name_size <= 3 * kListLineSlack + 1;
           ++name_size) {
        std::string name;
        for (std::size_t i = 0; i < name_size; ++i) {
          name.push_back(static_cast<char>('a' + i % 26));
        }
        const std::string numbers = number_line(r.words);
        record_words words = r.words;
        words.name = name;
        const std::string stored = record_text(words);
        const auto text = std::make_unique<char[]>(stored.size());
        std::memcpy(text.get(), stored.data(), stored.size());
        const std::string_view record(text.get(), stored.size());
        const char* const end = record.data() + record.size();
        const std::size_t first = numbers.find(' ');
        const std::size_t second = first + 2;  // after the flag
        const std::size_t third = numbers.find(' ', second + 1);
        SCOPED_TRACE(stored);
        list_line line{sign,
                       record.substr(0, first),
                       record.substr(numbers.size() + 1, name_size),
                       r.is_fuel,
                       record.substr(second + 1, third - second - 1),
                       record.substr(third + 1, numbers.size() - third - 1)};
        const std::string own_bytes = written_line(line);
        line.digits_readable_end = end;
        line.name_readable_end = end;
        EXPECT_EQ(written_line(line), own_bytes);
      }
    }
  }
}

// The form decides the numero sign and how the name is written, and
// nothing else of the line.
TEST_F(StoreListLine, ListLineInEachForm) {
  // Stands for a conversion of the name's bytes: each byte in brackets.
  const name_appender bracketed = [](std::string_view name, std::string* out) {
    for (const char c : name) out->append({'[', c, ']'});
  };
  // A name that holds both forms of the numero sign.
  const material record(7, testing::name_of("A-95 \xB9 \xE2\x84\x96"), true, 45,
                        1000);
  struct {
    const char* name;
    display_form form;
    std::string line;
  } const cases[] = {
      {"single_byte",
       {"\xB9"},
       "POL \xB9"
       "7.\tA-95 \xB9 \xE2\x84\x96\tFuel.\tPrice: 45.\tVolume: 1000\n"},
      {"utf8_names_as_stored",
       {"\xE2\x84\x96"},
       "POL \xE2\x84\x96"
       "7.\tA-95 \xB9 \xE2\x84\x96\tFuel.\tPrice: 45.\tVolume: 1000\n"},
      {"utf8_names_converted",
       {"\xE2\x84\x96", bracketed},
       "POL \xE2\x84\x96"
       "7.\t[A][-][9][5][ ][\xB9][ ][\xE2][\x84][\x96]\tFuel.\tPrice: 45.\t"
       "Volume: 1000\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(line_of(record, c.form), c.line);
  }
}

}  // namespace
}  // namespace pol
