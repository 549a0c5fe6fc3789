// The fast path against the byte reader. The marks sort every byte as the
// grammar does and mark nothing past the filled bytes, also after a longer
// fill; the windows are as the header's worked example shows. At every byte
// of the reader's test stores (random and damaged ones, the chosen edges of
// the written form, names of every length with white space at every place),
// find_written_record finds a record exactly where the byte reader reads one
// whose bytes are what a pass writes for it, with its values and the views
// of its bytes; and it reads nothing past the filled bytes, though what
// stands there is the record's own continuation. The key of a number's
// digits orders numbers as their values do.
#include "store/internal/written_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "store/format.h"
#include "store/internal/store_reader.h"
#include "store/material.h"
#include "support/reader_paths.h"
#include "support/record_text.h"
#include "support/string_source.h"
#include "support/written_stores.h"

namespace pol {
namespace {

using ::pol::testing::record_text;
using ::pol::testing::written_words;

using ::pol::testing::string_source;

// The bytes of a buffer as the reader holds them, and their marks: `bytes`
// filled, then the slack, which holds `behind` (cut or padded to fit).
class marked_buffer {
 public:
  marked_buffer(std::string_view bytes, std::string_view behind)
      : storage_(bytes.size() + kWrittenRecordSlack, '\0'),
        filled_(bytes.size()),
        marks_(bytes.size()) {
    storage_.replace(0, bytes.size(), bytes);
    storage_.replace(bytes.size(), std::min(behind.size(), kWrittenRecordSlack),
                     behind.substr(0, kWrittenRecordSlack));
    storage_.resize(bytes.size() + kWrittenRecordSlack, '\0');
    marks_.mark(storage_.data(), filled_);
  }

  const char* bytes() const { return storage_.data(); }
  std::size_t filled() const { return filled_; }
  const byte_marks& marks() const { return marks_; }

 private:
  std::string storage_;
  std::size_t filled_;
  byte_marks marks_;
};

// A record as the byte reader read it, with the size of its written form.
struct record_read {
  std::uint32_t number;
  bool is_fuel;
  std::uint32_t price;
  std::uint32_t volume;
  std::string name;
  std::size_t size;
};

// The record that the byte reader reads from `start` of `bytes`, when the
// bytes from there on begin with what a pass writes for it with
// `line_break`; nothing otherwise.
std::optional<record_read> written_by_bytes(std::string_view bytes,
                                            std::size_t start,
                                            std::string_view line_break) {
  const std::string_view from = bytes.substr(start);
  if (from.empty() || is_white_space(from.front())) return std::nullopt;
  string_source source(from);
  store_reader reader =
      reader_paths::make(&source, from.size() + 1, {}, reader_path::by_bytes);
  const read_result& result = reader.read_material();
  if (result.status != read_status::record) return std::nullopt;
  const material& r = *result.record;
  const std::string text = r.to_store_text(line_break);
  if (!from.starts_with(text)) return std::nullopt;
  return record_read{r.get_number(), r.is_fuel(), r.price(),
                     r.volume(),     r.name(),    text.size()};
}

// A found record, its views as places in `buffer`.
std::string describe(const written_record& r, const char* buffer) {
  const auto span = [buffer](std::string_view view) {
    return "[" + std::to_string(view.data() - buffer) + "+" +
           std::to_string(view.size()) + " " + std::string(view) + "]";
  };
  return std::to_string(r.number) + (r.is_fuel ? " fuel " : " lub ") +
         span(r.text) + span(r.number_digits) + span(r.price_digits) +
         span(r.volume_digits) + span(r.name) +
         (r.name_has_control ? " control" : "");
}

// What find_written_record finds at `start` of `buffer`; the end it gives
// is that of the record's text, which begins at `start`. The find that only
// judges the number finds the same record, but for the number's value.
std::optional<written_record> find_at(const marked_buffer& buffer,
                                      std::size_t start,
                                      line_break_style line_break) {
  written_record found;
  const std::size_t end =
      find_written_record(buffer.bytes(), buffer.filled(), buffer.marks(),
                          start, line_break, &found);
  written_record checked;
  const std::size_t checked_end = find_written_record<written_number::checked>(
      buffer.bytes(), buffer.filled(), buffer.marks(), start, line_break,
      &checked);
  EXPECT_EQ(checked_end, end) << "at " << start;
  if (end == 0) return std::nullopt;
  EXPECT_EQ(found.text.data(), buffer.bytes() + start);
  EXPECT_EQ(end, start + found.text.size());
  if (checked_end == end) {
    checked.number = found.number;
    EXPECT_EQ(describe(checked, buffer.bytes()),
              describe(found, buffer.bytes()));
  }
  return found;
}

bool is_control(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (byte < 0x20 && c != '\t') || byte == 0x7F;
}

// Checks find_written_record at `start` of `buffer`, which holds `bytes`,
// against the byte reader; counts the records found in `*found_count`.
void expect_as_byte_reader(const marked_buffer& buffer, std::string_view bytes,
                           std::size_t start, std::string_view line_break,
                           std::size_t* found_count) {
  const std::optional<record_read> want =
      written_by_bytes(bytes, start, line_break);
  const std::optional<written_record> found =
      find_at(buffer, start, *line_break_style_of(line_break));
  ASSERT_EQ(found.has_value(), want.has_value()) << "at " << start;
  if (!found) return;
  ++*found_count;
  const char* const at = buffer.bytes() + start;
  const std::size_t name_at =
      to_decimal(want->number).size() + 3 + to_decimal(want->price).size() + 1 +
      to_decimal(want->volume).size() + line_break.size();
  written_record expected{};
  expected.number = want->number;
  expected.is_fuel = want->is_fuel;
  expected.text = std::string_view(at, want->size);
  expected.number_digits =
      std::string_view(at, to_decimal(want->number).size());
  expected.price_digits = std::string_view(
      at + expected.number_digits.size() + 3, to_decimal(want->price).size());
  expected.volume_digits = std::string_view(
      expected.price_digits.data() + expected.price_digits.size() + 1,
      to_decimal(want->volume).size());
  expected.name = std::string_view(at + name_at, want->name.size());
  expected.name_has_control =
      std::any_of(want->name.begin(), want->name.end(), is_control);
  EXPECT_EQ(describe(*found, buffer.bytes()),
            describe(expected, buffer.bytes()))
      << "at " << start;
  EXPECT_EQ(written_value(found->price_digits), want->price);
  EXPECT_EQ(written_value(found->volume_digits), want->volume);
  EXPECT_EQ(found->name, want->name);
}

// Checks every byte of `bytes` as a record's start; gives the records
// found.
std::size_t expect_everywhere_as_byte_reader(std::string_view bytes,
                                             std::string_view line_break) {
  const marked_buffer buffer(bytes, testing::kPoison);
  std::size_t found = 0;
  for (std::size_t start = 0; start < bytes.size(); ++start) {
    expect_as_byte_reader(buffer, bytes, start, line_break, &found);
  }
  return found;
}

class WrittenRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!byte_marks::available()) {
      GTEST_SKIP() << "this processor has not the instructions of the marks";
    }
  }
};

// The marks of all 256 bytes, at every place of a group of 16 and of a
// window, for fills of every size up to past two groups and of a larger
// one; and a shorter fill after a longer one leaves no mark of it.
TEST_F(WrittenRecord, MarksSortEachByteAsTheGrammarDoes) {
  std::mt19937 random(25);
  std::uniform_int_distribution<int> any_byte(0, 255);
  const auto marked = [](char c, byte_marks::kind kind) {
    switch (kind) {
      case byte_marks::spaces:
        return c == ' ';
      case byte_marks::line_feeds:
        return c == '\n';
      case byte_marks::digits:
        return c >= '0' && c <= '9';
      case byte_marks::others:
        return c == kNameEnd || static_cast<unsigned char>(c) < 0x20 ||
               c == 0x7F;
      case byte_marks::kinds:
        break;
    }
    return false;
  };
  std::vector<std::size_t> sizes;
  // Past two groups of 32 bytes, which AVX2 marks where the processor has
  // it, and one of 16.
  for (std::size_t size = 1; size <= 80; ++size) sizes.push_back(size);
  sizes.push_back(1000);
  byte_marks marks(1000);
  for (const std::size_t size : sizes) {
    // Each byte value stands somewhere in every fill of 256 bytes and more.
    std::string bytes(size + kWrittenRecordSlack, '\0');
    for (std::size_t at = 0; at < bytes.size(); ++at) {
      bytes[at] =
          static_cast<char>(at < 256 && size >= 256 ? at : any_byte(random));
    }
    // A longer fill of marks only, marked first.
    const std::string earlier(1000 + kWrittenRecordSlack, ' ');
    marks.mark(earlier.data(), 1000);
    marks.mark(bytes.data(), size);
    SCOPED_TRACE(::testing::Message() << size << " bytes");
    for (std::size_t at = 0; at < size; ++at) {
      for (const byte_marks::kind kind :
           {byte_marks::spaces, byte_marks::line_feeds, byte_marks::digits,
            byte_marks::others}) {
        const std::uint64_t window = marks.window(kind, at);
        ASSERT_EQ(window & 1, marked(bytes[at], kind) ? 1u : 0u)
            << "byte " << at << " ("
            << int{static_cast<unsigned char>(bytes[at])} << "), kind " << kind;
        // Nothing past the filled bytes is marked.
        if (size - at < 64) {
          ASSERT_EQ(window >> (size - at), 0u) << "byte " << at;
        }
      }
    }
  }
}

// The record of the header's worked example, at the buffer's byte 70.
TEST_F(WrittenRecord, TheWorkedExampleOfTheHeader) {
  const std::string record =
      record_text({"12", "1", "45", "1000", "Diesel fuel "});
  ASSERT_EQ(record.size(), 32u);
  const std::string bytes = std::string(70, 'x') + record;
  const marked_buffer buffer(bytes, testing::kPoison);
  const auto bits = [](std::initializer_list<int> places) {
    std::uint64_t set = 0;
    for (const int place : places) set |= std::uint64_t{1} << place;
    return set;
  };
  const std::uint64_t record_bits = (std::uint64_t{1} << 32) - 1;
  EXPECT_EQ(buffer.marks().window(byte_marks::spaces, 70),
            bits({2, 4, 7, 19, 24}));
  EXPECT_EQ(buffer.marks().window(byte_marks::line_feeds, 70),
            bits({12, 25, 31}));
  EXPECT_EQ(buffer.marks().window(byte_marks::others, 70) & record_bits,
            bits({12, 25, 26, 31}));
  const std::optional<written_record> found =
      find_at(buffer, 70, line_break_style::line_feed);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(describe(*found, buffer.bytes()),
            "12 fuel [70+32 " + record +
                "][70+2 12][75+2 45][78+4 1000][83+12 Diesel fuel ]");
  EXPECT_EQ(found->text.data() + found->text.size() - buffer.bytes(), 102);
}

// The key of a number's digits orders numbers as their values, at the
// widths' edges and within a width, whatever bytes follow the digits in the
// buffer, and gives the value back; the key 0 is below every number's.
TEST(WrittenNumberOrder, OrdersNumbersAsTheirValues) {
  const std::uint32_t values[] = {
      0,          1,          9,          10,           21,         99,
      100,        999,        1000,       9999,         10000,      99999,
      100000,     999999,     1000000,    1234567,      1234576,    7654321,
      9999999,    10000000,   12345678,   12345687,     87654321,   99999999,
      100000000,  123456789,  987654321,  999999999,    1000000000, 1999999999,
      3999999999, 4000000000, 4294967294, kLargestValue};
  // Bytes behind the digits as the buffer may hold them: the rest of the
  // number line, the highest and the lowest bytes.
  const std::string_view behinds[] = {" 1 45 1000\n",
                                      "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF",
                                      std::string_view("\0\0\0\0\0\0\0\0", 8)};
  const auto order = [](std::uint32_t value, std::string_view behind) {
    const std::string text = std::to_string(value) + std::string(behind);
    return written_number_order(
        std::string_view(text.data(), std::to_string(value).size()));
  };
  for (const std::uint32_t a : values) {
    SCOPED_TRACE(::testing::Message() << a);
    EXPECT_LT(0u, order(a, behinds[0]));
    for (const std::string_view behind : behinds) {
      EXPECT_EQ(order(a, behind), order(a, behinds[0]));
      EXPECT_EQ(written_number_of_order(order(a, behind)), a);
    }
    for (const std::uint32_t b : values) {
      EXPECT_EQ(order(a, behinds[1]) < order(b, behinds[2]), a < b) << b;
    }
  }
  EXPECT_EQ(written_number_of_order(0), 0u);
}

// Random stores in the written form, damaged or not, read as the builds of
// both line breaks read them; and each record found cut at every byte, the
// bytes cut off standing behind the filled ones.
TEST_F(WrittenRecord, RandomStoresAsTheByteReaderReadsThem) {
  std::mt19937 random(20261221);
  std::uniform_int_distribution<int> records(0, 5);
  std::uniform_int_distribution<int> percent(0, 99);
  std::uniform_int_distribution<std::size_t> blanks(1, 40);
  std::size_t found = 0;
  for (int round = 0; round < 300; ++round) {
    const std::string_view line_break = round % 4 == 3 ? "\r\n" : "\n";
    std::string bytes(round % 3 == 1 ? blanks(random) : 0, ' ');
    for (int k = records(random); k > 0; --k) {
      bytes += testing::random_written_record(random, line_break);
    }
    if (percent(random) < 60) bytes = testing::damaged(bytes, random);
    SCOPED_TRACE(::testing::Message() << "bytes [" << bytes << "]");
    for (const std::string_view build : {"\n", "\r\n"}) {
      found += expect_everywhere_as_byte_reader(bytes, build);
    }
    // Each record found, cut short.
    const marked_buffer whole(bytes, testing::kPoison);
    for (std::size_t start = 0; start < bytes.size(); ++start) {
      const std::optional<written_record> record =
          find_at(whole, start, *line_break_style_of(line_break));
      if (!record) continue;
      for (std::size_t cut = start + 1; cut < start + record->text.size();
           ++cut) {
        const std::string_view kept = std::string_view(bytes).substr(0, cut);
        const marked_buffer buffer(kept, std::string_view(bytes).substr(cut));
        std::size_t none = 0;
        expect_as_byte_reader(buffer, kept, start, line_break, &none);
        EXPECT_EQ(none, 0u) << "cut at " << cut;
      }
    }
  }
  // Records must have been found often, or the loop tests little.
  EXPECT_GT(found, 400u);
}

// The chosen stores of the reader's tests: each record in the written form
// is found at its start, and nothing else is found but where the byte
// reader reads a record in the written form.
TEST_F(WrittenRecord, ChosenStoresAsTheByteReaderReadsThem) {
  for (const auto& stores :
       {testing::number_stores(), testing::line_break_stores(),
        testing::edge_stores()}) {
    for (const testing::chosen_store& c : stores) {
      SCOPED_TRACE(c.what);
      EXPECT_GE(expect_everywhere_as_byte_reader(c.bytes, c.line_break),
                c.written);
    }
  }
}

// Names of every length up to past two windows, with white space at every
// place, behind numbers of every width, so that the records begin at every
// place of a window; and a word that begins with '<' at every place of a
// name, which ends the name there. Every line's first byte is looked at.
TEST_F(WrittenRecord, NamesWhereverTheWindowsEnd) {
  for (const std::string_view line_break : {"\n", "\r\n"}) {
    for (std::size_t length = 0; length <= 130; ++length) {
      if (length == 1) continue;
      SCOPED_TRACE(::testing::Message()
                   << "names of " << length << " bytes"
                   << (line_break == "\n" ? ", LF" : ", CR LF"));
      std::size_t as_written = 0;
      const std::string bytes =
          testing::names_with_white_space(length, line_break, &as_written);
      const marked_buffer buffer(bytes, testing::kPoison);
      std::size_t found = 0;
      for (std::size_t start = 0; start < bytes.size(); ++start) {
        if (start == 0 || bytes[start - 1] == '\n') {
          expect_as_byte_reader(buffer, bytes, start, line_break, &found);
        }
      }
      EXPECT_EQ(found, as_written);
      if (length < 2) continue;
      const std::string name = testing::written_name(length);
      for (std::size_t k = 0; k < length; ++k) {
        if (k > 0 && name[k - 1] != ' ') continue;
        std::string faulty = name;
        faulty[k] = kNameEnd;
        const std::string record =
            record_text(written_words(1, true, 1, 1, faulty), line_break);
        EXPECT_EQ(expect_everywhere_as_byte_reader(record, line_break), 0u)
            << "[" << faulty << "]";
      }
    }
  }
}

// A name line that runs to the end of the filled part, with no line break
// in it: nothing is found, and no window is looked at past the filled part
// (the address sanitizer's build shows a read past the buffer or its
// marks). The buffer's marks are as large as its bytes need, and what
// stands behind them is no line break.
TEST_F(WrittenRecord, ANameLineRunningToTheEndOfTheFilledPart) {
  for (const std::size_t length :
       {1, 2, 40, 56, 57, 100, 113, 500, 4096, 70000}) {
    for (const std::string_view head : {"1 1 45 1000\n", "12 0 7 8\r\n"}) {
      SCOPED_TRACE(::testing::Message() << length << " bytes of name");
      std::string bytes(head);
      for (std::size_t k = 0; k < length; ++k) {
        bytes += k % 7 == 6 ? ' ' : 'n';
      }
      const marked_buffer buffer(bytes, "nnnnnnnnnnnnnnnn");
      for (const line_break_style style :
           {line_break_style::line_feed,
            line_break_style::carriage_return_line_feed}) {
        EXPECT_FALSE(find_at(buffer, 0, style).has_value());
      }
    }
  }
}

// A control character at every place of names up to past two windows: the
// record is found, and tells it, as the byte reader reads the name; the
// control bytes that are white space (LF, VT, FF, CR) end the name line
// there, and the record is not in the written form. Names that hold none
// tell none.
TEST_F(WrittenRecord, ControlCharactersOfANameWhereverTheyStand) {
  const char controls[] = {'\x00', '\x01', '\x07', '\x08', '\x0B', '\x0C',
                           '\x0D', '\x0E', '\x1B', '\x1F', '\x7F'};
  for (const std::string_view line_break : {"\n", "\r\n"}) {
    for (const std::size_t length : {2, 9, 56, 57, 63, 64, 65, 113, 130}) {
      const std::string name = testing::written_name(length);
      for (std::size_t k = 0; k + 1 < length; ++k) {
        for (const char control : controls) {
          std::string faulty = name;
          faulty[k] = control;
          std::string record;
          append_record_text(7, false, 12, 345, faulty, line_break, &record);
          SCOPED_TRACE(::testing::Message() << "byte " << int{control} << " at "
                                            << k << " of " << length);
          // Behind numbers of each width, so that the name begins at every
          // place of a window.
          for (const std::string_view pad : {"", "1 ", "12345 "}) {
            const std::string bytes = std::string(pad) + record;
            const marked_buffer buffer(bytes, testing::kPoison);
            std::size_t found = 0;
            expect_as_byte_reader(buffer, bytes, pad.size(), line_break,
                                  &found);
            EXPECT_EQ(found, is_white_space(control) ? 0u : 1u);
          }
        }
      }
      std::string record;
      append_record_text(7, false, 12, 345, name, line_break, &record);
      const marked_buffer clean(record, testing::kPoison);
      const std::optional<written_record> found =
          find_at(clean, 0, *line_break_style_of(line_break));
      ASSERT_TRUE(found.has_value());
      EXPECT_FALSE(found->name_has_control);
    }
  }
}

}  // namespace
}  // namespace pol
