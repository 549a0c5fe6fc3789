// The reader's two ways of reading agree: records checked whole in the
// buffer and records read byte by byte give the same records and the same
// failures, on random and damaged stores, at every buffer size and with
// records across buffer ends; a record's bytes are given out exactly when
// they are what a pass writes. Nothing past the data is read, whatever the
// buffer holds there: the source leaves bytes that look like data past each
// read. Reading without names gives the same but the names, and reading
// for the largest number the largest of them, whatever their widths. And the
// reader's memory stays bounded: it judges a number word at its first byte
// that cannot belong to it, holds no word but a name, and stops with
// record_too_large when memory cannot hold a name.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "store/failure.h"
#include "store/format.h"
#include "store/internal/store_reader.h"
#include "store/material.h"
#include "support/failure_printer.h"
#include "support/reader_paths.h"
#include "support/record_text.h"
#include "support/string_source.h"
#include "support/written_stores.h"

namespace pol {
namespace {

using ::pol::testing::kCrLf;
using ::pol::testing::number_line;
using ::pol::testing::record_text;
using ::pol::testing::records_text;
using ::pol::testing::written_words;

using ::pol::testing::damaged;
using ::pol::testing::kNoPoison;
using ::pol::testing::kPoison;
using ::pol::testing::kPoisons;
using ::pol::testing::random_written_record;
using ::pol::testing::string_source;
using ::pol::testing::written_name;

constexpr std::size_t kWhole = static_cast<std::size_t>(-1);

// What a reader gave, record by record, then how it stopped; and how many
// records came with their written form, each of which is checked against
// what a pass would write for the record.
struct transcript {
  std::string text;
  std::size_t written = 0;
};

// A transcript with each record's line cut down to its number: what a
// reading without names gives.
std::string numbers_only(std::string text) {
  for (std::size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
    const std::size_t space = text.find(' ', at);
    const std::size_t line_end = text.find('\n', at);
    if (text[at] >= '0' && text[at] <= '9' && space < line_end) {
      text.erase(space, line_end - space);
    }
  }
  return text;
}

// Adds the record of `result`, as a reader with `mode` gave it, to `*t`,
// checking that it is given whole or by its written form as the mode says,
// and that both say the same of it.
void add_record(const read_result& result, const reading_mode& mode,
                transcript* t) {
  const written_form& w = result.written;
  const bool written = !w.text.empty();
  // A record is given whole, or not at all: whole where the mode wants
  // it so, or where it has no written form to be given by.
  const bool whole = mode.names && (!written || mode.gives_whole(w.number));
  EXPECT_EQ(result.record != nullptr, whole) << "record " << result.number;
  if (!mode.names) {
    if (written) {
      ++t->written;
      EXPECT_EQ(w.number, result.number);
    }
    t->text += std::to_string(result.number) + "\n";
    return;
  }
  std::uint32_t number = result.number;
  bool is_fuel = w.is_fuel;
  std::uint32_t price = 0;
  std::uint32_t volume = 0;
  std::string name(w.name);
  if (written) {
    price = parse_unsigned(w.price_digits).value_or(0);
    volume = parse_unsigned(w.volume_digits).value_or(0);
    EXPECT_EQ(w.number, number);
    EXPECT_EQ(w.number_digits, to_decimal(number));
    EXPECT_EQ(w.price_digits, to_decimal(price));
    EXPECT_EQ(w.volume_digits, to_decimal(volume));
  }
  if (result.record != nullptr) {
    const material& r = *result.record;
    if (written) {
      // The record whole holds what its written form says.
      EXPECT_EQ(r.get_number(), number);
      EXPECT_EQ(r.is_fuel(), is_fuel);
      EXPECT_EQ(r.price(), price);
      EXPECT_EQ(r.volume(), volume);
      EXPECT_EQ(r.name(), name);
    }
    number = r.get_number();
    is_fuel = r.is_fuel();
    price = r.price();
    volume = r.volume();
    name = r.name();
  }
  t->text += std::to_string(number) + (is_fuel ? " fuel " : " lub ") +
             std::to_string(price) + " " + std::to_string(volume) + " [" +
             name + "]\n";
  if (written) {
    ++t->written;
    const std::string_view line_break =
        mode.line_break.empty() ? std::string_view("\n") : mode.line_break;
    std::string expected;
    append_record_text(number, is_fuel, price, volume, name, line_break,
                       &expected);
    EXPECT_EQ(w.text, expected);
    // The name's control characters, as the byte reader holds them.
    EXPECT_EQ(w.name_has_control,
              std::any_of(name.begin(), name.end(), [](char c) {
                return (static_cast<unsigned char>(c) < 0x20 && c != '\t') ||
                       c == 0x7F;
              }));
  }
}

transcript read_all(std::string_view bytes, std::size_t chunk,
                    std::size_t buffer, reading_mode mode,
                    std::string_view poison = kPoison,
                    reader_path path = reader_path::usual) {
  string_source source(bytes, chunk, poison);
  store_reader reader = reader_paths::make(&source, buffer, mode, path);
  transcript t;
  for (std::size_t count = 0; count <= bytes.size(); ++count) {
    const read_result result = reader.read_material();
    if (result.status == read_status::end) return {t.text + "end\n", t.written};
    if (result.status == read_status::failed) {
      t.text += "failed " + failure_sentence(result.failure) + "\n";
      return t;
    }
    add_record(result, mode, &t);
  }
  return {t.text + "does not stop\n", t.written};
}

// The transcript of the same reading through read_each, which hands the
// records that its own loop finds on as their written forms alone; where
// no record is given whole, their numbers are not taken, and their digits
// tell them.
transcript read_each_all(std::string_view bytes, std::size_t chunk,
                         std::size_t buffer, reading_mode mode,
                         std::string_view poison = kPoison) {
  string_source source(bytes, chunk, poison);
  store_reader reader = reader_paths::make(&source, buffer, mode);
  transcript t;
  std::size_t count = 0;
  const read_result& last = reader.read_each(
      [&](const written_form& written) {
        read_result given{read_status::record};
        given.written = written;
        if (mode.gives_none_whole()) {
          given.written.number =
              parse_unsigned(written.number_digits).value_or(0);
        }
        given.number = given.written.number;
        add_record(given, mode, &t);
        ++count;
      },
      [&](const read_result& result) {
        add_record(result, mode, &t);
        return ++count <= bytes.size();
      });
  if (last.status == read_status::end) return {t.text + "end\n", t.written};
  if (last.status == read_status::failed) {
    t.text += "failed " + failure_sentence(last.failure) + "\n";
    return t;
  }
  return {t.text + "does not stop\n", t.written};
}

// The transcript of `bytes` read whole, byte by byte: what every other way
// of reading them must give.
std::string by_bytes(std::string_view bytes) {
  return read_all(bytes, kWhole, store_reader::kBufferSize, {}, kPoison,
                  reader_path::by_bytes)
      .text;
}

TEST(StoreReaderPaths, WholeRecordCheckAgreesWithByteByByteReading) {
  std::mt19937 random(20261221);
  std::uniform_int_distribution<int> records(0, 5);
  std::uniform_int_distribution<int> percent(0, 99);
  std::size_t written_seen = 0;
  std::uniform_int_distribution<std::size_t> blanks(1, 40);
  for (int round = 0; round < 120; ++round) {
    const std::string_view line_break = round % 4 == 3 ? "\r\n" : "\n";
    // Now and then white space in front, which the reader moves past before
    // it moves the rest to the start of its buffer.
    std::string bytes(round % 3 == 1 ? blanks(random) : 0, ' ');
    for (int k = records(random); k > 0; --k) {
      bytes += random_written_record(random, line_break);
    }
    if (percent(random) < 60) bytes = damaged(bytes, random);
    const std::string_view poison =
        kPoisons[static_cast<std::size_t>(round) % std::size(kPoisons)];
    SCOPED_TRACE(::testing::Message()
                 << "bytes [" << bytes << "], poison [" << poison << "]");
    // Read as the build of each line break would.
    for (const std::string_view build : {"\n", "\r\n"}) {
      const reading_mode mode{.line_break = build};
      const std::string expected =
          read_all(bytes, kWhole, store_reader::kBufferSize, mode, kPoison,
                   reader_path::by_bytes)
              .text;
      for (std::size_t buffer = 1; buffer <= bytes.size() + 1; ++buffer) {
        const transcript got = read_all(bytes, kWhole, buffer, mode, poison);
        ASSERT_EQ(got.text, expected) << "buffer " << buffer;
        written_seen += got.written;
      }
      for (const std::size_t chunk : {1, 3, 7}) {
        ASSERT_EQ(read_all(bytes, chunk, 16, mode, poison).text, expected)
            << "chunk " << chunk;
      }
      ASSERT_EQ(
          read_all(bytes, kWhole, store_reader::kBufferSize, mode, poison).text,
          expected);
    }
  }
  // Whole records must have been checked often, or the loop tests little.
  if (reader_paths::gives_written_forms(reading_mode{})) {
    EXPECT_GT(written_seen, 5000u);
  }
  // Many more damaged stores, each read whole.
  for (int round = 0; round < 10000; ++round) {
    std::string bytes;
    for (int k = records(random); k > 0; --k) {
      bytes += random_written_record(random, "\n");
    }
    bytes = damaged(bytes, random);
    SCOPED_TRACE(::testing::Message() << "bytes [" << bytes << "]");
    const std::string expected = by_bytes(bytes);
    ASSERT_EQ(read_all(bytes, kWhole, store_reader::kBufferSize, {}).text,
              expected);
    ASSERT_EQ(read_all(bytes, kWhole, store_reader::kBufferSize,
                       reader_paths::mode_of(reading_purpose::list()))
                  .text,
              expected);
    ASSERT_EQ(read_all(bytes, kWhole, store_reader::kBufferSize,
                       reader_paths::mode_of(reading_purpose::pass_of(3)))
                  .text,
              expected);
  }
}

// How reading ends, and the largest number read, for the numbering's way of
// reading (read_largest_number) and for read_material's record by record.
std::string largest_and_end(const read_result& result, std::uint32_t largest) {
  return "largest " + std::to_string(largest) + ", " +
         (result.status == read_status::end
              ? std::string("end")
              : "failed " + failure_sentence(result.failure));
}

std::string read_for_largest(std::string_view bytes, std::size_t chunk,
                             std::size_t buffer, reading_mode mode,
                             reader_path path, std::string_view poison) {
  string_source source(bytes, chunk, poison);
  store_reader reader = reader_paths::make(&source, buffer, mode, path);
  std::uint32_t largest = 7;  // set whatever the outcome
  const read_result& result = reader.read_largest_number(&largest);
  const std::string got = largest_and_end(result, largest);
  // A reader that stopped gives the same from then on.
  const read_result& again = reader.read_material();
  EXPECT_EQ(largest_and_end(again, largest), got);
  return got;
}

std::string read_each_for_largest(std::string_view bytes) {
  string_source source(bytes, kWhole, kPoison);
  store_reader reader = reader_paths::make(&source, store_reader::kBufferSize,
                                           {}, reader_path::by_bytes);
  std::uint32_t largest = 0;
  for (;;) {
    const read_result& result = reader.read_material();
    if (result.status != read_status::record) {
      return largest_and_end(result, largest);
    }
    largest = std::max(largest, result.number);
  }
}

// The largest number where records of many widths follow each other with
// a window ahead of each, so that they are weighed in one run of the
// numbering's loop: widths that meet (8 and 9 digits, 9 and 10), numbers of
// one width that differ only in their last digits, the largest before or
// behind smaller and shorter ones. The same on both paths and both line
// breaks.
TEST(StoreReaderPaths, TheLargestNumberAmongNumbersOfEveryWidth) {
  struct numbers_case {
    std::vector<std::string> numbers;
    std::uint32_t largest;
  };
  const numbers_case cases[] = {
      {{"9", "10", "0"}, 10},
      {{"99999999", "100000000", "12345678"}, 100000000},
      {{"100000000", "99999999", "9999999"}, 100000000},
      {{"12345678", "12345687", "1234567"}, 12345687},
      {{"87654321", "12345678", "9999999"}, 87654321},
      {{"1234567", "7654321", "999999"}, 7654321},
      {{"999999999", "1000000000", "99999999"}, 1000000000},
      {{"1999999999", "2000000000", "999999999"}, 2000000000},
      {{"4294967295", "999999999", "12"}, kLargestValue},
      {{"4294967294", "4294967295", "4294967293"}, kLargestValue},
      {{"123456789", "123456798", "12345678"}, 123456798},
      {{"0"}, 0},
  };
  for (const std::string_view line_break : {"\n", "\r\n"}) {
    // Records of number 0 enough for a window ahead of each number above.
    std::string filler;
    while (filler.size() < store_reader::kWindow + 64) {
      filler += record_text({"0", "1", "2", "3", "Oil "}, line_break);
    }
    for (const numbers_case& c : cases) {
      std::string numbers;
      for (const std::string& number : c.numbers) {
        numbers += record_text({number, "0", "45", "1000", "Diesel fuel "},
                               line_break);
      }
      const std::string want = "largest " + std::to_string(c.largest) + ", end";
      for (const std::string& bytes :
           {numbers + filler, filler + numbers + filler}) {
        SCOPED_TRACE(::testing::Message()
                     << c.numbers.front() << " first of " << c.numbers.size()
                     << ", " << bytes.size() << " bytes");
        ASSERT_EQ(read_each_for_largest(bytes), want);
        for (const reader_path path :
             {reader_path::usual, reader_path::by_bytes}) {
          EXPECT_EQ(read_for_largest(bytes, kWhole, store_reader::kBufferSize,
                                     {.names = false, .line_break = line_break},
                                     path, kPoison),
                    want);
        }
      }
    }
  }
}

// Records not given whole are checked as closely: a written record with a
// price or volume out of bounds is read byte by byte, and damage is the same
// damage, for every purpose of the store (each record given whole or from
// its written form, read_all checks which); without names, each record's
// number is the same. Reading for the largest number gives the largest of
// the numbers that reading record by record gives, and the same end.
TEST(StoreReaderPaths, RecordsNotGivenWholeAreCheckedAsClosely) {
  using whole = reading_mode::whole_records;
  const bool forms = reader_paths::gives_written_forms(reading_mode{});
  for (const auto& c : ::pol::testing::number_stores()) {
    SCOPED_TRACE(c.what);
    const std::string expected = by_bytes(c.bytes);
    // The store's purposes among them.
    for (const reading_mode mode :
         {reading_mode{.whole = whole::none},
          reader_paths::mode_of(reading_purpose::list()),
          reader_paths::mode_of(reading_purpose::pass_of(7)),
          reader_paths::mode_of(reading_purpose::every_record()),
          reading_mode{.whole = whole::of_number, .number = 1},
          reader_paths::mode_of(reading_purpose::numbering())}) {
      const std::string want = mode.names ? expected : numbers_only(expected);
      const transcript got =
          read_all(c.bytes, kWhole, store_reader::kBufferSize, mode);
      EXPECT_EQ(got.text, want);
      EXPECT_EQ(got.written, forms ? c.written : 0);
      EXPECT_EQ(read_all(c.bytes, 3, 16, mode).text, want);
    }
    const std::string largest = read_each_for_largest(c.bytes);
    for (const reader_path path : {reader_path::usual, reader_path::by_bytes}) {
      EXPECT_EQ(
          read_for_largest(c.bytes, kWhole, store_reader::kBufferSize,
                           reader_paths::mode_of(reading_purpose::numbering()),
                           path, kPoison),
          largest);
    }
  }
  // The pass of a number gives that record whole and the others by their
  // written form; the list none whole; a byte-read record always whole.
  {
    // The third record is spaced by hand: it is read byte by byte.
    const std::string bytes = records_text({
                                  {"1", "1", "45", "1000", "A "},
                                  {"7", "0", "3", "4", "B C "},
                              }) +
                              "8  1 5 6\nD\n<br/>\n";
    string_source source(bytes, kWhole, kPoison);
    store_reader reader =
        reader_paths::make(&source, store_reader::kBufferSize,
                           reader_paths::mode_of(reading_purpose::pass_of(7)));
    const read_result& first = reader.read_material();
    ASSERT_EQ(first.status, read_status::record);
    EXPECT_EQ(first.number, 1u);
    EXPECT_EQ(first.record != nullptr, !forms);
    const read_result& seventh = reader.read_material();
    ASSERT_EQ(seventh.status, read_status::record);
    ASSERT_NE(seventh.record, nullptr);
    EXPECT_EQ(seventh.record->get_number(), 7u);
    EXPECT_FALSE(seventh.record->is_fuel());
    EXPECT_EQ(seventh.record->price(), 3u);
    EXPECT_EQ(seventh.record->volume(), 4u);
    EXPECT_EQ(seventh.record->name(), "B C ");
    const read_result& eighth = reader.read_material();
    ASSERT_EQ(eighth.status, read_status::record);
    ASSERT_NE(eighth.record, nullptr);
    EXPECT_TRUE(eighth.written.text.empty());
    EXPECT_EQ(eighth.record->price(), 5u);
    EXPECT_EQ(eighth.record->volume(), 6u);
    EXPECT_EQ(eighth.record->name(), "D ");
  }
  // Random stores, damaged or not, at every size of buffer.
  std::mt19937 random(1221);
  std::uniform_int_distribution<int> records(0, 6);
  for (int round = 0; round < 400; ++round) {
    const std::string_view line_break = round % 4 == 3 ? "\r\n" : "\n";
    std::string bytes;
    for (int k = records(random); k > 0; --k) {
      bytes += random_written_record(random, line_break);
    }
    if (round % 2 == 1) bytes = damaged(bytes, random);
    SCOPED_TRACE(::testing::Message() << "bytes [" << bytes << "]");
    const std::string largest = read_each_for_largest(bytes);
    const std::string expected = by_bytes(bytes);
    const reading_mode mode{.line_break = line_break, .whole = whole::none};
    const std::string_view poison =
        kPoisons[static_cast<std::size_t>(round) % std::size(kPoisons)];
    for (std::size_t buffer = 1; buffer <= bytes.size() + 1; buffer += 3) {
      ASSERT_EQ(read_all(bytes, kWhole, buffer, mode, poison).text, expected)
          << "buffer " << buffer;
      ASSERT_EQ(read_for_largest(bytes, kWhole, buffer,
                                 {.names = false, .line_break = line_break},
                                 reader_path::usual, poison),
                largest)
          << "buffer " << buffer;
    }
    ASSERT_EQ(read_for_largest(bytes, 1, 16, {.names = false},
                               reader_path::usual, poison),
              largest);
  }
}

// read_each, the loop of the list and the pass, gives what read_material
// gives, record by record, for every purpose: over stores many times the
// reader's window, so that its own loop takes long runs of records, with
// records of other forms and damage among them, and records across the
// buffer's ends.
TEST(StoreReaderPaths, ReadEachGivesWhatReadMaterialGives) {
  using whole = reading_mode::whole_records;
  std::mt19937 random(30);
  std::uniform_int_distribution<int> percent(0, 99);
  for (int round = 0; round < 24; ++round) {
    const std::string_view line_break = round % 4 == 3 ? "\r\n" : "\n";
    std::string bytes;
    std::uint32_t some_number = 0;
    while (bytes.size() < 3 * store_reader::kWindow) {
      std::string record = random_written_record(random, line_break);
      // Now and then a record in another form, spaced by hand.
      if (percent(random) < 3) record.insert(record.find(' '), " ");
      if (percent(random) < 2)
        some_number =
            parse_unsigned(record.substr(0, record.find(' '))).value_or(0);
      bytes += record;
    }
    if (round % 3 == 2) bytes = damaged(bytes, random);
    SCOPED_TRACE(::testing::Message() << "round " << round);
    const std::string expected = by_bytes(bytes);
    for (const reading_mode mode :
         {reading_mode{.line_break = line_break},
          reading_mode{.line_break = line_break, .whole = whole::none},
          reading_mode{.line_break = line_break,
          .whole = whole::of_number,
          .number = some_number},
          reading_mode{.names = false, .line_break = line_break}}) {
      const std::string want = mode.names ? expected : numbers_only(expected);
      for (const std::size_t buffer :
           {store_reader::kBufferSize, store_reader::kWindow * 2 + 7,
            store_reader::kWindow + 1, std::size_t{200}}) {
        const transcript by_material = read_all(bytes, kWhole, buffer, mode);
        const transcript by_each = read_each_all(bytes, kWhole, buffer, mode);
        ASSERT_EQ(by_each.text, want) << "buffer " << buffer;
        EXPECT_EQ(by_each.written, by_material.written) << "buffer " << buffer;
      }
      ASSERT_EQ(
          read_each_all(bytes, 4099, store_reader::kWindow * 2, mode).text,
          want);
    }
  }
}

TEST(StoreReaderPaths, RecordsAsAPassWritesThemAreGivenOutAsTheyStand) {
  for (const auto& c : ::pol::testing::line_break_stores()) {
    SCOPED_TRACE(c.what);
    const reading_mode mode{.line_break = c.line_break};
    const transcript got =
        read_all(c.bytes, kWhole, store_reader::kBufferSize, mode);
    EXPECT_EQ(got.written,
              reader_paths::gives_written_forms(mode) ? c.written : 0);
    EXPECT_EQ(got.text, read_all(c.bytes, kWhole, store_reader::kBufferSize,
                                 mode, kPoison, reader_path::by_bytes)
                            .text);
  }
}

// How a listed record shows in a transcript.
std::string listed(std::uint32_t number, bool is_fuel, std::uint32_t price,
                   std::uint32_t volume, std::string_view name) {
  return std::to_string(number) + (is_fuel ? " fuel " : " lub ") +
         std::to_string(price) + " " + std::to_string(volume) + " [" +
         std::string(name) + "]\n";
}

// `count` records numbered from `first`, each "N 1 1 1" with `name`, lines
// ended by `line_break`; with the same width of numbers, all of the same
// length. Adds their transcript lines to `*listing`.
std::string records(std::uint32_t first, std::uint32_t count,
                    std::string_view name, std::string_view line_break,
                    std::string* listing) {
  std::string bytes;
  for (std::uint32_t n = first; n < first + count; ++n) {
    bytes += record_text(written_words(n, true, 1, 1, name), line_break);
    *listing += listed(n, true, 1, 1, name);
  }
  return bytes;
}

std::string damaged_at(std::uint64_t line) {
  return "failed " +
         failure_sentence(store_failure{failure_kind::data_damaged, line}) +
         "\n";
}

// Whatever the buffer holds past the bytes read (the bytes of earlier fills,
// or bytes that look like data), the reader never reads them: a record cut
// off at the end of the data is damage at its line, and a last terminator
// with nothing behind it ends the last record, in every way of reading, at
// every size of buffer and read.
TEST(StoreReaderPaths, NothingPastTheDataIsRead) {
  struct test_case {
    std::string what;
    std::string bytes;
    std::string transcript;
  };
  std::vector<test_case> cases = {
      {"a CR LF record cut after its name line's CR, behind blanks",
       std::string(36, ' ') + record_text({"1", "1", "1", "1", ""}, kCrLf) +
           record_text({"3", "1", "1", "1", ""}, kCrLf) +
           number_line({"2", "1", "1", "1"}) + "\r\n\r",
       listed(1, true, 1, 1, "") + listed(3, true, 1, 1, "") + damaged_at(7)},
      {"a CR LF record cut after its name line's CR",
       record_text({"1", "1", "1", "1", ""}, kCrLf) +
           number_line({"2", "1", "1", "1"}) + "\r\n\r",
       listed(1, true, 1, 1, "") + damaged_at(4)},
      {"a CR LF record cut after its number line's CR",
       record_text({"1", "1", "1", "1", ""}, kCrLf) +
           number_line({"2", "1", "1", "1"}) + "\r",
       listed(1, true, 1, 1, "") + damaged_at(4)},
      {"a CR LF record cut after the CR of its name",
       number_line({"2", "1", "1", "1"}) + "\r\nA \r", damaged_at(1)},
      {"a CR LF record cut after the CR of a name of seven bytes",
       number_line({"2", "1", "1", "1"}) + "\r\nABCDEF \r", damaged_at(1)},
      {"a CR LF record cut in its name",
       number_line({"2", "1", "1", "1"}) + "\r\nAB", damaged_at(1)},
      {"a CR LF record cut in its terminator's line break",
       number_line({"2", "1", "1", "1"}) + "\r\nA \r\n<br/>\r",
       listed(2, true, 1, 1, "A ") + "end\n"},
      {"an LF record cut after its name line",
       record_text({"1", "1", "1", "1", ""}) +
           number_line({"2", "1", "1", "1"}) + "\nA \n",
       listed(1, true, 1, 1, "") + damaged_at(4)},
      {"an LF record cut after its number line",
       number_line({"2", "1", "1", "1"}) + "\n", damaged_at(1)},
      {"an LF record cut in a number", number_line({"2", "1", "1", "1"}),
       damaged_at(1)},
      // The name's windows go no further than the filled part: the build
      // with the address sanitizer shows a look past it.
      {"an LF record cut inside a long name",
       record_text({"1", "1", "1", "1", "A "}) +
           number_line({"2", "1", "1", "1"}) + "\n" + written_name(5000),
       listed(1, true, 1, 1, "A ") + damaged_at(4)},
      {"a CR LF record cut inside a long name",
       number_line({"2", "1", "1", "1"}) + "\r\n" + written_name(300),
       damaged_at(1)},
  };
  // Stores longer than the window, and than the smaller buffers below, of
  // records of one length: what earlier fills leave past the data is then
  // the same part of a record.
  struct long_store {
    const char* what;
    std::string name;
    std::string_view line_break;
    std::string_view cut;  // taken off the end
    std::string end;       // of the transcript
  };
  const long_store long_stores[] = {
      {"LF records, the last \"<br/>\" without its line break", "", "\n", "\n",
       "end\n"},
      {"LF records over 128 bytes, the last \"<br/>\" without its line break",
       std::string(150, 'N') + " ", "\n", "\n", "end\n"},
      {"CR LF records, the last \"<br/>\" without its line break", "", "\r\n",
       "\r\n", "end\n"},
      {"CR LF records, the last \"<br/>\" without its LF", "A ", "\r\n", "\n",
       "end\n"},
  };
  for (const long_store& l : long_stores) {
    // Past the window by a fifth.
    const std::string one =
        record_text(written_words(1000, true, 1, 1, l.name), l.line_break);
    const auto count =
        static_cast<std::uint32_t>(store_reader::kWindow * 6 / 5 / one.size());
    std::string listing;
    std::string bytes = records(1000, count, l.name, l.line_break, &listing);
    bytes.resize(bytes.size() - l.cut.size());
    cases.push_back({l.what, bytes, listing + l.end});
  }
  {
    std::string listing;
    std::string bytes =
        std::string(36, ' ') + records(1, 999, "", "\r\n", &listing);
    bytes += number_line({"1000", "1", "1", "1"}) + "\r\n\r";
    cases.push_back(
        {"a thousand CR LF records, the last cut after its name "
         "line's CR, behind blanks",
         bytes, listing + damaged_at(3 * 999 + 1)});
  }

  const struct {
    const char* what;
    reading_mode mode;
    reader_path path = reader_path::usual;
  } ways[] = {
      {"byte by byte", {}, reader_path::by_bytes},
      {"LF", {.line_break = "\n"}},
      {"LF, the list's records",
       {.line_break = "\n", .whole = reading_mode::whole_records::none}},
      {"CR LF", {.line_break = "\r\n"}},
      {"CR LF, the list's records",
       {.line_break = "\r\n", .whole = reading_mode::whole_records::none}},
  };
  std::vector<std::string_view> poisons(std::begin(kPoisons),
                                        std::end(kPoisons));
  poisons.push_back(kNoPoison);
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_GT(c.bytes.size(), 0u);
    const std::size_t buffers[] = {store_reader::kBufferSize,
                                   store_reader::kWindow,
                                   c.bytes.size(),
                                   c.bytes.size() - 1,
                                   c.bytes.size() / 3 + 1,
                                   200,
                                   64,
                                   16};
    for (const auto& way : ways) {
      SCOPED_TRACE(way.what);
      for (const std::string_view poison : poisons) {
        SCOPED_TRACE("poison [" + std::string(poison) + "]");
        for (const std::size_t buffer : buffers) {
          ASSERT_EQ(
              read_all(c.bytes, kWhole, buffer, way.mode, poison, way.path)
                  .text,
              c.transcript)
              << "buffer " << buffer;
        }
        ASSERT_EQ(read_all(c.bytes, 7, store_reader::kBufferSize, way.mode,
                           poison, way.path)
                      .text,
                  c.transcript)
            << "seven bytes a read";
        if (way.path == reader_path::usual) {
          ASSERT_EQ(read_each_all(c.bytes, kWhole, store_reader::kBufferSize,
                                  way.mode, poison)
                        .text,
                    c.transcript)
              << "read_each";
        }
      }
    }
  }
}

// The marks are looked at in windows whose ends fall at every place of a
// record: names of every length up to past two windows, each once as a
// pass writes it and once with one byte made white space (a second space,
// a tab, VT, FF, CR or LF) at every place, behind numbers of every width,
// so that the records begin at every place of a window, and read from
// buffers that end at every place of a record. The records as written are
// given out as they stand; all are read as the byte reader reads them.
TEST(StoreReaderPaths, EveryByteOfANameIsLookedAtWhereverTheWindowsEnd) {
  for (const std::string_view line_break : {"\n", "\r\n"}) {
    const reading_mode mode{.line_break = line_break};
    const bool forms = reader_paths::gives_written_forms(mode);
    for (std::size_t length = 0; length <= 130; ++length) {
      if (length == 1) continue;
      std::size_t as_written = 0;
      const std::string bytes = ::pol::testing::names_with_white_space(
          length, line_break, &as_written);
      SCOPED_TRACE(::testing::Message()
                   << "names of " << length << " bytes"
                   << (line_break == "\n" ? ", LF" : ", CR LF"));
      const transcript expected =
          read_all(bytes, kWhole, store_reader::kBufferSize, mode, kPoison,
                   reader_path::by_bytes);
      const transcript got =
          read_all(bytes, kWhole, store_reader::kBufferSize, mode);
      ASSERT_EQ(got.text, expected.text);
      EXPECT_EQ(got.written, forms ? as_written : 0);
      for (const std::size_t buffer : {61, 200, 1000}) {
        ASSERT_EQ(read_all(bytes, kWhole, buffer, mode).text, expected.text)
            << "buffer " << buffer;
      }
      ASSERT_EQ(read_all(bytes, 7, 300, mode).text, expected.text)
          << "seven bytes a read";
    }
  }
}

// Where a word of a name begins with '<', the name ends there, and the rest
// of its line is the next record's: damage, wherever the word stands.
TEST(StoreReaderPaths, ANameEndsAtAWordThatBeginsWithItsEndWherever) {
  for (const std::string_view line_break : {"\n", "\r\n"}) {
    const reading_mode mode{.line_break = line_break};
    for (std::size_t length = 2; length <= 130; ++length) {
      const std::string name = written_name(length);
      for (std::size_t k = 0; k < length; ++k) {
        if (k > 0 && name[k - 1] != ' ') continue;
        std::string faulty = name;
        faulty[k] = kNameEnd;
        const std::string bytes =
            record_text(written_words(1, true, 1, 1, faulty), line_break);
        SCOPED_TRACE(::testing::Message() << "[" << faulty << "]");
        const std::string expected =
            read_all(bytes, kWhole, store_reader::kBufferSize, mode, kPoison,
                     reader_path::by_bytes)
                .text;
        EXPECT_EQ(read_all(bytes, kWhole, store_reader::kBufferSize, mode).text,
                  expected);
        EXPECT_NE(expected.find("failed"), std::string::npos);
      }
    }
  }
}

// The number words at their edges, the byte 0x1A (which the data file
// reader takes for the end of the data only as the file's last byte, so
// the reader sees it as any other byte), and names longer than the window:
// both ways read the same, and only what a pass writes is given out as it
// stands.
TEST(StoreReaderPaths, EdgesOfNumbersNamesAndBytesReadTheSameBothWays) {
  const bool forms = reader_paths::gives_written_forms(reading_mode{});
  for (const auto& c : ::pol::testing::edge_stores()) {
    SCOPED_TRACE(c.what);
    const std::string expected = by_bytes(c.bytes);
    const transcript got =
        read_all(c.bytes, kWhole, store_reader::kBufferSize, {});
    EXPECT_EQ(got.text, expected);
    EXPECT_EQ(got.written, forms ? c.written : 0);
    // The buffer ends inside the record, and the window is moved.
    EXPECT_EQ(read_all(c.bytes, 5, store_reader::kWindow + 7, {}).text,
              expected);
  }
}

TEST(StoreReaderPaths, WithoutNamesTheNumbersAndTheEndAreTheSame) {
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    std::string bytes;
    for (int k = 0; k < 4; ++k) bytes += random_written_record(random, "\n");
    if (round % 2 == 1) bytes = damaged(bytes, random);
    SCOPED_TRACE(::testing::Message() << "bytes [" << bytes << "]");
    const std::string with_names =
        numbers_only(read_all(bytes, kWhole, 32, {}).text);
    for (const reader_path path : {reader_path::usual, reader_path::by_bytes}) {
      EXPECT_EQ(
          read_all(bytes, kWhole, 32, {.names = false}, kPoison, path).text,
          with_names);
    }
  }
}

// Gives `head`, then `count` bytes of `filler` (or endless ones), then
// `tail`, made as they are asked for; counts the bytes handed out.
class generated_source : public byte_source {
 public:
  generated_source(std::string head, char filler, std::uint64_t count,
                   std::string tail)
      : head_(std::move(head)),
        filler_(filler),
        count_(count),
        tail_(std::move(tail)) {}

  bool read(char* buffer, std::size_t capacity, std::size_t* got) override {
    std::size_t n = 0;
    while (n < capacity && at_ < head_.size()) buffer[n++] = head_[at_++];
    const std::uint64_t filler_end = head_.size() + count_;
    while (n < capacity && at_ >= head_.size() && at_ < filler_end) {
      const std::size_t run = static_cast<std::size_t>(
          std::min<std::uint64_t>(capacity - n, filler_end - at_));
      std::memset(buffer + n, filler_, run);
      n += run;
      at_ += run;
    }
    while (n < capacity && at_ >= filler_end &&
           at_ - filler_end < tail_.size()) {
      buffer[n++] = tail_[static_cast<std::size_t>(at_ - filler_end)];
      ++at_;
    }
    *got = n;
    return true;
  }

  std::uint64_t handed_out() const { return at_; }

 private:
  std::string head_;
  char filler_;
  std::uint64_t count_;
  std::string tail_;
  std::uint64_t at_ = 0;
};

constexpr std::uint64_t kEndless = ~std::uint64_t{0} / 2;
const std::string kFirst = record_text({"1", "1", "45", "1000", "Diesel"});

TEST(StoreReaderMemory, ANumberWordIsJudgedAtItsFirstByteThatCannotBelong) {
  const struct {
    const char* what;
    std::string head;
    char filler;
  } cases[] = {
      {"letters after the digits", "1000Diesel", 'D'},
      {"a second record's number, then letters", std::string(kFirst) + "2",
       'x'},
      {"digits past the largest number", std::string(kFirst) + "2 0 1", '9'},
      {"signs", "1 1 +", '+'},
      {"a sign after digits", number_line({"1", "1", "45", "7"}), '+'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const reader_path path : {reader_path::usual, reader_path::by_bytes}) {
      generated_source source(c.head, c.filler, kEndless, "");
      store_reader reader =
          reader_paths::make(&source, store_reader::kBufferSize, {}, path);
      read_result result = reader.read_material();
      const std::uint64_t line = c.head.starts_with(kFirst) ? 4 : 1;
      if (line == 4) {
        ASSERT_EQ(result.status, read_status::record);
        result = reader.read_material();
      }
      EXPECT_EQ(result.status, read_status::failed);
      EXPECT_EQ(result.failure,
                (store_failure{failure_kind::data_damaged, line}));
      // The reader read one buffer, and no further.
      EXPECT_LE(source.handed_out(), store_reader::kBufferSize);
    }
  }
}

TEST(StoreReaderMemory, LeadingZerosAndNamesWithoutNamesAreNeverHeld) {
  // 16 MiB of leading zeros, then the number 7.
  generated_source zeros("", '0', std::uint64_t{16} << 20,
                         record_text({"7", "1", "45", "1000", "Diesel"}));
  store_reader reader = reader_paths::make(&zeros);
  const read_result result = reader.read_material();
  ASSERT_EQ(result.status, read_status::record);
  EXPECT_EQ(result.record->get_number(), 7u);
  EXPECT_EQ(reader.read_material().status, read_status::end);
  // Without names, a 64 MiB name is only checked.
  generated_source name(
      std::string(kFirst) + number_line({"2", "0", "120", "5"}) + "\n", 'N',
      std::uint64_t{64} << 20, "\n<br/>\n");
  store_reader numbers =
      reader_paths::make(&name, store_reader::kBufferSize, {.names = false});
  ASSERT_EQ(numbers.read_material().status, read_status::record);
  const read_result second = numbers.read_material();
  ASSERT_EQ(second.status, read_status::record);
  EXPECT_EQ(second.number, 2u);
  EXPECT_EQ(second.record, nullptr);
  EXPECT_EQ(numbers.read_material().status, read_status::end);
}

// The size of this process's address space, from /proc/self/statm.
[[maybe_unused]] std::uint64_t address_space_size() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

TEST(StoreReaderMemory, ANameThatMemoryCannotHoldStopsTheReader) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers reserve more address space than any limit "
                  "this test could set";
#else
  // In a child whose address space may grow by 64 MiB only, a name of
  // 1 GiB cannot be held.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const std::uint64_t room = address_space_size() + (std::uint64_t{64} << 20);
    const rlimit limit{room, room};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
    generated_source source(
        std::string(kFirst) + number_line({"2", "0", "120", "5"}) + "\n", 'N',
        std::uint64_t{1} << 30,
        "\n<br/>\n" + record_text({"3", "1", "1", "1", "A"}));
    store_reader reader = reader_paths::make(&source);
    if (reader.read_material().status != read_status::record) _exit(3);
    const store_failure too_large{failure_kind::record_too_large, 4};
    for (int call = 0; call < 3; ++call) {
      const read_result result = reader.read_material();
      if (result.status != read_status::failed || result.failure != too_large) {
        _exit(4);
      }
    }
    // The name's memory was given back: a large block fits again.
    std::string again(std::size_t{32} << 20, 'x');
    _exit(again.size() == std::size_t{32} << 20 ? 0 : 5);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status))
      << "the child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "2: no limit; 3: no first record; 4: not record_too_large at line "
         "4; 5: memory not given back";
#endif
}

}  // namespace
}  // namespace pol
