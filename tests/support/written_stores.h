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
  std::string text;
  text += random_number(random) + (coin(random) ? " 1 " : " 0 ");
  text += random_number(random) + " " + random_number(random);
  text += line_break;
  text += name;
  text += line_break;
  text += kTerminator;
  text += line_break;
  return text;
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
    append_record_text(n * 977, n % 2 == 1, n * n, kLargestValue - n * 31, name,
                       line_break, &bytes);
    ++*as_written;
    if (k == length) break;
    std::string faulty = name;
    faulty[k] = k > 0 && name[k - 1] == ' ' && name[k] != ' '
                    ? ' '
                    : kWhite[k % kWhite.size()];
    append_record_text(n, true, 1, 1, faulty, line_break, &bytes);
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
      {"written records", "1 1 45 1000\nA \n<br/>\n7 0 4294967295 0\n\n<br/>\n",
       2},
      {"a price past the largest, then damage",
       "1 1 4294967296 1\nA \n<br/>\n2 1 1\nB \n<br/>\n", 0},
      {"a volume of ten nines", "1 1 1 9999999999\nA \n<br/>\n", 0},
      {"a volume one past the largest", "1 1 1 4294967296\nA \n<br/>\n", 0},
      {"ten digits below the largest", "1 1 4294967294 3999999999\nA \n<br/>\n",
       1},
      {"eleven digits", "1 1 10000000000 1\nA \n<br/>\n", 0},
      {"a leading zero in the price", "3 1 045 1\nA \n<br/>\n", 0},
      {"a leading zero of ten digits", "3 1 1 0123456789\nA \n<br/>\n", 0},
      {"a price of no digits", "3 1  1\nA \n<br/>\n", 0},
      {"a letter in the volume", "3 1 1 1x\nA \n<br/>\n", 0},
      {"a '+' in the price", "3 1 +1 1\nA \n<br/>\n", 0},
      {"nine and ten digits", "12345678 0 123456789 1234567890\nA \n<br/>\n",
       1},
      {"the largest number", "4294967295 1 0 0\nA \n<br/>\n", 1},
      {"damage after the largest number",
       "9 1 0 0\nA \n<br/>\n3 x 0 0\nA \n<br/>\n", 1},
      {"no records", " \n", 0},
  };
}

// Line breaks of both styles, for the builds of both, and records that are
// nearly in the written form.
inline std::vector<chosen_store> line_break_stores() {
  return {
      {"written records",
       "1 1 45 1000\nDiesel fuel \n<br/>\n3 0 0 0\n\n<br/>\n", 2, "\n"},
      {"the Windows build's records", "1 1 45 1000\r\nA \r\n<br/>\r\n", 1,
       "\r\n"},
      {"CR LF records for a build that writes LF",
       "1 1 45 1000\r\nA \r\n<br/>\r\n", 0, "\n"},
      {"LF records for a build that writes CR LF", "1 1 45 1000\nA \n<br/>\n",
       0, "\r\n"},
      {"a name without its blank", "1 1 45 1000\nA\n<br/>\n", 0, "\n"},
      {"a leading zero, a '+'",
       "01 1 45 1000\nA \n<br/>\n1 1 +45 1\nA \n<br/>\n", 0, "\n"},
      {"two blanks, a tab",
       "1 1 45 1000\nA  b \n<br/>\n1 1 45 1\nA\tb \n<br/>\n", 0, "\n"},
      {"another terminator", "1 1 45 1000\nA \n<end>\n", 0, "\n"},
      {"the record's last line break missing", "1 1 45 1000\nA \n<br/>", 0,
       "\n"},
      // A bare LF inside CR LF records: each record is read byte by byte.
      {"a number line ended by a bare LF", "1 1 45 10\n\r\n<br/>\r\n", 0,
       "\r\n"},
      {"a name line ended by a bare LF", "1 1 45 10\r\nA B\n<br/>\r\n", 0,
       "\r\n"},
      {"a name line ended by a bare LF at a word's start",
       "1 1 45 10\r\nABCDEF G\n<br/>\r\n", 0, "\r\n"},
      {"a CR inside a name, at a word's end",
       "1 1 45 10\r\nABCDEFG\rH \r\n<br/>\r\n", 0, "\r\n"},
      {"a terminator line ended by a bare LF", "1 1 45 10\r\nA \r\n<br/>\n", 0,
       "\r\n"},
      {"bare LFs, then a record in the written form",
       "1 1 45 10\n\r\n<br/>\r\n2 1 45 10\r\nA B\n<br/>\r\n"
       "3 0 7 8\r\nC \r\n<br/>\r\n",
       1, "\r\n"},
  };
}

// The number words at their edges, the byte 0x1A (which the data file
// reader takes for the end of the data only as the file's last byte, so the
// reader sees it as any other byte), and names longer than the window.
inline std::vector<chosen_store> edge_stores() {
  const std::string long_name = written_name(store_reader::kWindow + 100);
  return {
      {"the largest values", "4294967295 1 4294967295 4294967295\nA \n<br/>\n",
       1},
      {"a number past the largest", "4294967296 1 1 1\nA \n<br/>\n", 0},
      {"a price past the largest", "1 1 4294967296 1\nA \n<br/>\n", 0},
      {"a volume of ten nines", "1 1 1 9999999999\nA \n<br/>\n", 0},
      {"eleven digits", "1 1 1 10000000000\nA \n<br/>\n", 0},
      {"zeros", "0 0 0 0\n\n<br/>\n", 1},
      {"a second zero", "00 0 0 0\n\n<br/>\n", 0},
      {"a leading zero of nine digits", "1 1 012345678 1\nA \n<br/>\n", 0},
      {"a leading zero of ten digits", "1 1 0123456789 1\nA \n<br/>\n", 0},
      {"eight, nine and ten digits",
       "12345678 0 123456789 1234567890\nA \n<br/>\n", 1},
      {"a flag of two digits", "1 10 1 1\nA \n<br/>\n", 0},
      {"two spaces between numbers", "1 1  1 1\nA \n<br/>\n", 0},
      {"a space before the line break", "1 1 1 1 \nA \n<br/>\n", 0},
      {"a number line of 37 bytes and more",
       "4294967295 1 4294967295 4294967295\n\n<br/>\n"
       "04294967295 1 4294967295 4294967295\n\n<br/>\n",
       1},
      {"0x1A in a name", "1 1 1 1\nA\x1A \n<br/>\n", 1},
      {"0x1A as a name without its space", "1 1 1 1\n\x1A\n<br/>\n", 0},
      {"0x1A after the last record", "1 1 1 1\nA \n<br/>\n\x1A", 1},
      {"0x1A in a number", "1 1 1\x1A 1\nA \n<br/>\n", 0},
      {"a name longer than the window",
       "1 1 1 1\n" + long_name + "\n<br/>\n2 0 2 2\nB \n<br/>\n", 2},
      {"a terminator of other bytes", "1 1 1 1\nA \n<br/ >\n", 0},
      {"a terminator without its line break", "1 1 1 1\nA \n<br/>", 0},
  };
}

}  // namespace pol::testing

#endif  // POL_STOCK_TESTS_SUPPORT_WRITTEN_STORES_H_
