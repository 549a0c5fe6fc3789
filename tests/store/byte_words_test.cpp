// The word-at-a-time tests against their byte-by-byte meaning, for every
// byte value at every place of a word, next to bytes that are the tests'
// edges; and the digits' value for every count.
#include "store/byte_words.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace pol::byte_words {
namespace {

// A word of eight bytes with `byte` at `place` among `neighbour` bytes.
std::string bytes_with(unsigned char byte, unsigned place,
                       unsigned char neighbour) {
  std::string bytes(8, static_cast<char>(neighbour));
  bytes[place] = static_cast<char>(byte);
  return bytes;
}

// The high bits of the bytes that `test` passes, one by one.
template <typename Test>
word expected_marks(const std::string& bytes, Test test) {
  word marks = 0;
  for (unsigned i = 0; i < 8; ++i) {
    if (test(static_cast<unsigned char>(bytes[i])))
      marks |= word{0x80} << (8 * i);
  }
  return marks;
}

TEST(ByteWords, TestsMarkExactlyTheBytesThatPass) {
  for (unsigned value = 0; value < 256; ++value) {
    for (unsigned place = 0; place < 8; ++place) {
      for (const unsigned char neighbour :
           {0x00, 0x09, 0x0A, 0x0D, 0x20, 0x30, 0x39, 0x3C, 0x7F, 0x80, 0xFF}) {
        const std::string bytes =
            bytes_with(static_cast<unsigned char>(value), place, neighbour);
        SCOPED_TRACE(::testing::Message() << "byte " << value << " at " << place
                                          << " among " << +neighbour);
        const word w = load(bytes.data());
        for (const unsigned char c : {'\n', ' ', '<', '\r'}) {
          EXPECT_EQ(equal_to(w, c), expected_marks(bytes, [&](unsigned char b) {
                      return b == c;
                    }));
        }
        EXPECT_EQ(within(w, '0', '9'),
                  expected_marks(bytes, [](unsigned char b) {
                    return b >= '0' && b <= '9';
                  }));
        EXPECT_EQ(within(w, '\t', '\r'),
                  expected_marks(bytes, [](unsigned char b) {
                    return b >= '\t' && b <= '\r';
                  }));
      }
    }
  }
}

TEST(ByteWords, LoadPutsTheFirstByteLowest) {
  EXPECT_EQ(load("\x01\x02\x03\x04\x05\x06\x07\x08"), 0x0807060504030201u);
  EXPECT_EQ(load_constant("<br/>\n"), load("<br/>\n\0\0"));
  EXPECT_EQ(first_marked(equal_to(load("ab\ncd\nef"), '\n')), 2u);
  EXPECT_EQ(first_bytes(0), 0u);
  EXPECT_EQ(first_bytes(3), 0xFFFFFFu);
  EXPECT_EQ(first_bytes(8), ~word{0});
}

TEST(ByteWords, ValueOfDigitsForEveryCount) {
  // The digits stand at the end of what is read; the bytes in front are
  // not digits and must not count.
  const struct {
    const char* text;
    unsigned count;
    std::uint32_t value;
  } cases[] = {
      {"xxxxxxx0", 1, 0},        {"xxxxxxx7", 1, 7},
      {"xxxxxx10", 2, 10},       {"xxxxx999", 3, 999},
      {"xxxx4096", 4, 4096},     {"xxx12345", 5, 12345},
      {"xx100001", 6, 100001},   {"x9876543", 7, 9876543},
      {"99999999", 8, 99999999}, {"42949672", 8, 42949672},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::uint32_t value = 0;
    EXPECT_TRUE(value_of_digits(c.text + 8 - c.count, c.count, &value));
    EXPECT_EQ(value, c.value);
  }
  // Any byte but a digit among the digits is refused, at every place.
  for (unsigned place = 0; place < 8; ++place) {
    for (unsigned b = 0; b < 256; ++b) {
      std::string text = "12345678";
      text[place] = static_cast<char>(b);
      std::uint32_t value = 0;
      EXPECT_EQ(value_of_digits(text.data(), 8, &value), b >= '0' && b <= '9')
          << "byte " << b << " at " << place;
    }
  }
}

}  // namespace
}  // namespace pol::byte_words
