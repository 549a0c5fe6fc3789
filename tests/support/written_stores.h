// Test support: stores that the reader's tests and the fast path's test read,
// each both ways: random records in the written form, damaged or not, names
// of every length, and chosen stores at the edges of the written form, each
// with the count of its records that are in the written form.
#ifndef POL_STOCK_TESTS_SUPPORT_WRITTEN_STORES_H_
#define POL_STOCK_TESTS_SUPPORT_WRITTEN_STORES_H_

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "store/format.h"
#include "store/internal/store_reader.h"
#include "support/record_text.h"

namespace pol::testing {

// A number as a pass writes it, of a random width.
inline std::string random_number(std::mt19937& random) {
  std::uniform_int_distribution<int> width(1, 10);
  std::uniform_int_distribution<std::uint32_t> any;
  const int digits = width(random);
  std::uint64_t value = any(random);
  while (digits < 10 && value >= std::uint64_t{1} << (digits * 3)) value /= 10;
  return std::to_string(value);
}

// A record as a pass writes it: random numbers and name words, some with
// bytes the reader looks at twice ('<' inside a word, high bytes, control
// bytes that are not white space).
inline std::string random_written_record(std::mt19937& random,
                                         std::string_view line_break) {
  static constexpr std::string_view kNameBytes =
      "abcXYZ019-+/<>\xB9\xC0\xFF\x01\x7F";
  std::uniform_int_distribution<std::size_t> byte(0, kNameBytes.size() - 1);
  std::uniform_int_distribution<int> words(0, 4);
  std::uniform_int_distribution<int> length(1, 9);
  std::uniform_int_distribution<int> coin(0, 1);
  std::uniform_int_distribution<int> many_words(8, 16);
  std::uniform_int_distribution<int> percent(0, 99);
  // Now and then a record longer than 128 bytes.
  const int count = percent(random) < 10 ? many_words(random) : words(random);
  std::string name;
  for (int w = count; w > 0; --w) {
    for (int k = length(random); k > 0; --k) {
      const char c = kNameBytes[byte(random)];
      name.push_back(c == '<' && (name.empty() || name.back() == ' ') ? '>'
                                                                      : c);
    }
    name.push_back(' ');
  }
  // The braces run the draws in their order, left to right.
  return record_text({random_number(random), coin(random) ? "1" : "0",
                      random_number(random), random_number(random), name},
                     line_break);
}

// `bytes` with a few random bytes replaced, put in or taken out, from the
// bytes that change how a record reads.
inline std::string damaged(std::string bytes, std::mt19937& random) {
  static constexpr std::string_view kBytes = " \t\r\n\v+0<x9-";
  std::uniform_int_distribution<std::size_t> pick(0, kBytes.size() - 1);
  std::uniform_int_distribution<int> changes(1, 3);
  std::uniform_int_distribution<int> kind(0, 4);
  for (int n = changes(random); n > 0 && !bytes.empty(); --n) {
    std::uniform_int_distribution<std::size_t> at(0, bytes.size() - 1);
    const std::size_t i = at(random);
    switch (kind(random)) {
      case 0:
        bytes[i] = kBytes[pick(random)];
        break;
      case 1:
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(i),
                     kBytes[pick(random)]);
        break;
      case 2:
        bytes.erase(i, 1);
        break;
      case 3:
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(i), bytes[i]);
        break;
      default:
        bytes.resize(i);
        break;
    }
  }
  return bytes;
}

// A name as a pass writes it, of `length` bytes (0 or from 2 on): words of
// two letters, then one of two to four, each followed by a space.
inline std::string written_name(std::size_t length) {
  std::string name;
  while (length - name.size() >= 5) name += "ab ";
  if (name.size() < length) {
    name += std::string(length - name.size() - 1, 'c');
    name += ' ';
  }
  return name;
}

// Records with names of `length` bytes (0 or from 2 on, see written_name),
// lines ended by `line_break`: once as a pass writes it and once with one
// byte made white space (a second space, a tab, VT, FF, CR or LF), for each
// place of the name, behind numbers of every width, so that the records
// begin at every place of a window of marks. Stores in `*as_written` how
// many are in the written form.
inline std::string names_with_white_space(std::size_t length,
                                          std::string_view line_break,
                                          std::size_t* as_written) {
  constexpr std::string_view kWhite = "\t\v\f\r\n";
  const std::string name = written_name(length);
  std::string bytes;
  *as_written = 0;
  for (std::size_t k = 0; k <= length; ++k) {
    const auto n = static_cast<std::uint32_t>(k);
    bytes += record_text(
        written_words(n * 977, n % 2 == 1, n * n, kLargestValue - n * 31, name),
        line_break);
    ++*as_written;
    if (k == length) break;
    std::string faulty = name;
    faulty[k] = k > 0 && name[k - 1] == ' ' && name[k] != ' '
                    ? ' '
                    : kWhite[k % kWhite.size()];
    bytes += record_text(written_words(n, true, 1, 1, faulty), line_break);
  }
  return bytes;
}

// A chosen store, read as the build of `line_break` would read it, and how
// many of its records a reader gives with their written form there.
struct chosen_store {
  const char* what;
  std::string bytes;
  std::size_t written;
  std::string_view line_break = "\n";
};

// Numbers at the edges of the written form: values past the largest,
// leading zeros, digits of every count.
inline std::vector<chosen_store> number_stores() {
  return {
      {"written records",
       records_text({
           {"1", "1", "45", "1000", "A "},
           {"7", "0", "4294967295", "0", ""},
       }),
       2},
      {"a price past the largest, then damage",
       record_text({"1", "1", "4294967296", "1", "A "}) + "2 1 1\nB \n<br/>\n",
       0},
      {"a volume of ten nines",
       record_text({"1", "1", "1", "9999999999", "A "}), 0},
      {"a volume one past the largest",
       record_text({"1", "1", "1", "4294967296", "A "}), 0},
      {"ten digits below the largest",
       record_text({"1", "1", "4294967294", "3999999999", "A "}), 1},
      {"eleven digits", record_text({"1", "1", "10000000000", "1", "A "}), 0},
      {"a leading zero in the price", record_text({"3", "1", "045", "1", "A "}),
       0},
      {"a leading zero of ten digits",
       record_text({"3", "1", "1", "0123456789", "A "}), 0},
      {"a price of no digits", record_text({"3", "1", "", "1", "A "}), 0},
      {"a letter in the volume", record_text({"3", "1", "1", "1x", "A "}), 0},
      {"a '+' in the price", record_text({"3", "1", "+1", "1", "A "}), 0},
      {"nine and ten digits",
       record_text({"12345678", "0", "123456789", "1234567890", "A "}), 1},
      {"the largest number", record_text({"4294967295", "1", "0", "0", "A "}),
       1},
      {"a number of ten digits with a leading zero",
       record_text({"0123456789", "1", "1", "1", "A "}), 0},
      {"damage after the largest number",
       records_text({
           {"9", "1", "0", "0", "A "},
           {"3", "x", "0", "0", "A "},
       }),
       1},
      {"no records", " \n", 0},
  };
}

// Line breaks of both styles, for the builds of both, and records that are
// nearly in the written form.
inline std::vector<chosen_store> line_break_stores() {
  return {
      {"written records",
       records_text({
           {"1", "1", "45", "1000", "Diesel fuel "},
           {"3", "0", "0", "0", ""},
       }),
       2, "\n"},
      {"the Windows build's records",
       record_text({"1", "1", "45", "1000", "A "}, kCrLf), 1, "\r\n"},
      {"CR LF records for a build that writes LF",
       record_text({"1", "1", "45", "1000", "A "}, kCrLf), 0, "\n"},
      {"LF records for a build that writes CR LF",
       record_text({"1", "1", "45", "1000", "A "}), 0, "\r\n"},
      {"a name without its blank", record_text({"1", "1", "45", "1000", "A"}),
       0, "\n"},
      {"a leading zero, a '+'",
       records_text({
           {"01", "1", "45", "1000", "A "},
           {"1", "1", "+45", "1", "A "},
       }),
       0, "\n"},
      {"two blanks, a tab",
       records_text({
           {"1", "1", "45", "1000", "A  b "},
           {"1", "1", "45", "1", "A\tb "},
       }),
       0, "\n"},
      {"another terminator",
       record_text({"1", "1", "45", "1000", "A ", "<end>"}), 0, "\n"},
      {"the record's last line break missing",
       number_line({"1", "1", "45", "1000"}) + "\nA \n<br/>", 0, "\n"},
      // A bare LF inside CR LF records: each record is read byte by byte.
      {"a number line ended by a bare LF",
       number_line({"1", "1", "45", "10"}) + "\n\r\n<br/>\r\n", 0, "\r\n"},
      {"a name line ended by a bare LF",
       number_line({"1", "1", "45", "10"}) + "\r\nA B\n<br/>\r\n", 0, "\r\n"},
      {"a name line ended by a bare LF at a word's start",
       number_line({"1", "1", "45", "10"}) + "\r\nABCDEF G\n<br/>\r\n", 0,
       "\r\n"},
      {"a CR inside a name, at a word's end",
       number_line({"1", "1", "45", "10"}) + "\r\nABCDEFG\rH \r\n<br/>\r\n", 0,
       "\r\n"},
      {"a terminator line ended by a bare LF",
       number_line({"1", "1", "45", "10"}) + "\r\nA \r\n<br/>\n", 0, "\r\n"},
      {"bare LFs, then a record in the written form",
       number_line({"1", "1", "45", "10"}) + "\n\r\n<br/>\r\n" +
           number_line({"2", "1", "45", "10"}) + "\r\nA B\n<br/>\r\n" +
           record_text({"3", "0", "7", "8", "C "}, kCrLf),
       1, "\r\n"},
  };
}

// The number words at their edges, the byte 0x1A (which the data file
// reader takes for the end of the data only as the file's last byte, so the
// reader sees it as any other byte), and names longer than the window.
inline std::vector<chosen_store> edge_stores() {
  const std::string long_name = written_name(store_reader::kWindow + 100);
  return {
      {"the largest values",
       record_text({"4294967295", "1", "4294967295", "4294967295", "A "}), 1},
      {"a number past the largest",
       record_text({"4294967296", "1", "1", "1", "A "}), 0},
      {"a price past the largest",
       record_text({"1", "1", "4294967296", "1", "A "}), 0},
      {"a volume of ten nines",
       record_text({"1", "1", "1", "9999999999", "A "}), 0},
      {"eleven digits", record_text({"1", "1", "1", "10000000000", "A "}), 0},
      {"zeros", record_text({"0", "0", "0", "0", ""}), 1},
      {"a second zero", record_text({"00", "0", "0", "0", ""}), 0},
      {"a leading zero of nine digits",
       record_text({"1", "1", "012345678", "1", "A "}), 0},
      {"a leading zero of ten digits",
       record_text({"1", "1", "0123456789", "1", "A "}), 0},
      {"eight, nine and ten digits",
       record_text({"12345678", "0", "123456789", "1234567890", "A "}), 1},
      {"a flag of two digits", record_text({"1", "10", "1", "1", "A "}), 0},
      {"two spaces between numbers", record_text({"1", "1", " 1", "1", "A "}),
       0},
      {"a space before the line break",
       record_text({"1", "1", "1", "1 ", "A "}), 0},
      {"a number line of 37 bytes and more",
       records_text({
           {"4294967295", "1", "4294967295", "4294967295", ""},
           {"04294967295", "1", "4294967295", "4294967295", ""},
       }),
       1},
      {"0x1A in a name", record_text({"1", "1", "1", "1", "A\x1A "}), 1},
      {"0x1A as a name without its space",
       record_text({"1", "1", "1", "1", "\x1A"}), 0},
      {"0x1A after the last record",
       record_text({"1", "1", "1", "1", "A "}) + "\x1A", 1},
      {"0x1A in a number", record_text({"1", "1", "1\x1A", "1", "A "}), 0},
      {"a name longer than the window",
       records_text({
           {"1", "1", "1", "1", long_name},
           {"2", "0", "2", "2", "B "},
       }),
       2},
      {"a terminator of other bytes",
       record_text({"1", "1", "1", "1", "A ", "<br/ >"}), 0},
      {"a terminator without its line break",
       number_line({"1", "1", "1", "1"}) + "\nA \n<br/>", 0},
  };
}

}  // namespace pol::testing

#endif  // POL_STOCK_TESTS_SUPPORT_WRITTEN_STORES_H_
