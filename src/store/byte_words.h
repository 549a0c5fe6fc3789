// Eight bytes at a time: the word-at-a-time tests with which the reader
// checks a record's shape in one sweep. A word holds eight bytes of the
// data, the first byte in its lowest bits on every system; each test gives
// a word with the high bit of every byte that passes it set, and nothing
// else. Plain integer arithmetic, the same on every system and build.
#ifndef POL_STOCK_STORE_BYTE_WORDS_H_
#define POL_STOCK_STORE_BYTE_WORDS_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace pol::byte_words {

using word = std::uint64_t;

inline constexpr word kOnes = 0x0101010101010101u;
inline constexpr word kHighBits = 0x8080808080808080u;
inline constexpr word kLowBits = 0x7F7F7F7F7F7F7F7Fu;

// The eight bytes at `bytes`, the first in the lowest bits.
inline word load(const char* bytes) {
  word value;
  std::memcpy(&value, bytes, sizeof value);
  if constexpr (std::endian::native == std::endian::big) {
    word swapped = 0;
    for (int i = 0; i < 8; ++i) {
      swapped = (swapped << 8) | ((value >> (8 * i)) & 0xFF);
    }
    value = swapped;
  }
  return value;
}

// The word that load() gives for the first eight bytes of `text` (zeros
// for the bytes past its end).
constexpr word load_constant(std::string_view text) {
  word value = 0;
  for (std::size_t i = 0; i < text.size() && i < 8; ++i) {
    value |= word{static_cast<unsigned char>(text[i])} << (8 * i);
  }
  return value;
}

// Bytes equal to `c`.
inline word equal_to(word w, unsigned char c) {
  const word x = w ^ (kOnes * c);
  return ~(((x & kLowBits) + kLowBits) | x) & kHighBits;
}

// Bytes from `low` to `high`, both at most 0x7F.
inline word within(word w, unsigned char low, unsigned char high) {
  const word seven = w & kLowBits;
  const word at_least_low = seven + kOnes * (0x80 - low);
  const word above_high = seven + kOnes * (0x7F - high);
  return at_least_low & ~above_high & ~w & kHighBits;
}

// The bytes at the first `count` places (0 to 8).
inline word first_bytes(unsigned count) {
  return count >= 8 ? ~word{0} : (word{1} << (8 * count)) - 1;
}

// The place (0 to 7) of the first byte marked in `marks`, which is not 0.
inline unsigned first_marked(word marks) {
  return static_cast<unsigned>(std::countr_zero(marks)) / 8;
}

// The value of the `count` bytes at `digits` (1 to 8) as decimal digits;
// the eight bytes that end with the last of them must be readable. Gives
// false when they are not all digits.
[[gnu::always_inline]] inline bool value_of_digits(const char* digits,
                                                   unsigned count,
                                                   std::uint32_t* value) {
  word w = load(digits + count - 8);
  // The bytes in front of the digits count as zeros.
  const word mine = ~first_bytes(8 - count);
  w = (w & mine) | (kOnes * '0' & ~mine);
  // Digits are 0x30 to 0x39: a high half of 3, a low half below 10.
  if ((w & kOnes * 0xF0) != kOnes * 0x30 ||
      (((w & kOnes * 0x0F) + kOnes * 0x06) & kOnes * 0xF0) != 0) {
    return false;
  }
  w -= kOnes * '0';
  w = (w * 10 + (w >> 8)) & 0x00FF00FF00FF00FFu;
  w = (w * 100 + (w >> 16)) & 0x0000FFFF0000FFFFu;
  w = (w * 10000 + (w >> 32)) & 0xFFFFFFFFu;
  *value = static_cast<std::uint32_t>(w);
  return true;
}

}  // namespace pol::byte_words

#endif  // POL_STOCK_STORE_BYTE_WORDS_H_
