// Test support: the tests' one writer of records as data.txt holds them.
// Every test that puts a record into a store, or expects one there, writes
// it here, so the record's layout is written once on the tests' side: a new
// field is a member of record_words with its default, a word of
// number_line and a parameter of written_words. The writer knows nothing of
// the program's own: the bytes it gives are checked against the program's
// written form, spelt out by hand, in tests/store/format_test.cpp.
#ifndef POL_STOCK_TESTS_SUPPORT_RECORD_TEXT_H_
#define POL_STOCK_TESTS_SUPPORT_RECORD_TEXT_H_

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace pol::testing {

// The line breaks a store's lines end in.
inline constexpr std::string_view kLf = "\n";
inline constexpr std::string_view kCrLf = "\r\n";

// One record's words as they stand in data.txt, each as text, so that a
// test can write words the program never writes: a leading zero, a '+', a
// value past the largest, a letter, an empty word (two blanks in a row), a
// word with white space of its own. The name is its whole line, empty
// unless given.
struct record_words {
  std::string number;
  std::string flag;
  std::string price;
  std::string volume;
  std::string name = {};
  std::string terminator = "<br/>";
};

// The record's words as the program writes its values: decimal digits, no
// sign, no leading zeros; the flag 1 for a fuel, 0 for a lubricant.
inline record_words written_words(std::uint32_t number, bool is_fuel,
                                  std::uint32_t price, std::uint32_t volume,
                                  std::string_view name) {
  return {std::to_string(number), is_fuel ? "1" : "0", std::to_string(price),
          std::to_string(volume), std::string(name)};
}

// The record's first line without its line break: the number words, each
// parted from the next by one blank.
inline std::string number_line(const record_words& words) {
  return words.number + ' ' + words.flag + ' ' + words.price + ' ' +
         words.volume;
}

// The record's three lines, each ended by `line_break`: the number line,
// the name, the terminator. For words the program writes, its bytes are
// the program's own.
inline std::string record_text(const record_words& words,
                               std::string_view line_break = kLf) {
  std::string text = number_line(words);
  text += line_break;
  text += words.name;
  text += line_break;
  text += words.terminator;
  text += line_break;
  return text;
}

// The records one after another, as record_text writes each.
inline std::string records_text(std::initializer_list<record_words> records,
                                std::string_view line_break = kLf) {
  std::string text;
  for (const record_words& words : records) {
    text += record_text(words, line_break);
  }
  return text;
}

}  // namespace pol::testing

#endif  // POL_STOCK_TESTS_SUPPORT_RECORD_TEXT_H_
