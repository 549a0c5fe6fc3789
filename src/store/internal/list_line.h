// The list line of a record: the bytes of its line in the console list,
// written in place in the list's buffer. The short parts of a line go in
// moves of fixed size rather than calls of memcpy, and the digits of a
// record that data.txt holds as the store writes it are copied from where
// they stand, so a writer leaves room past each line (kListLineSlack) and
// says how far past its views it may read.
#ifndef POL_STOCK_STORE_INTERNAL_LIST_LINE_H_
#define POL_STOCK_STORE_INTERNAL_LIST_LINE_H_

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "store/format.h"
#include "store/internal/written_record.h"
#include "store/material.h"

namespace pol {

// How many bytes past its end the writing of a list line may touch (see
// list_line::write).
inline constexpr std::size_t kListLineSlack = 16;

class record_digits;

// A record's line of the console list: "POL ", the numero sign, the number,
// ".\t", the name, "\t", "Fuel" or "Lubricant", ".\tPrice: ", the price,
// ".\tVolume: ", the volume and a line feed. The numbers are given as their
// digits (as append_decimal writes them), so that the digits of a record as
// it stands in data.txt are copied as they are, and the name as it is to be
// shown (shown_name).
struct list_line {
  std::string_view numero_sign;
  std::string_view number_digits;
  std::string_view name;
  bool is_fuel;
  std::string_view price_digits;
  std::string_view volume_digits;
  // How far the digits' views, and the name's, may be read past their own
  // ends: the end of the text that they lie in, or null when only their own
  // bytes may be read.
  const char* digits_readable_end = nullptr;
  const char* name_readable_end = nullptr;

  // The line of a record that stands in data.txt in the written form, its
  // digits read where they stand (`written` as the fast path gives it), with
  // `numero_sign` and the name as shown, `name`, which may be read up to
  // `name_readable_end` (null: its own bytes alone).
  static list_line of_written(std::string_view numero_sign,
                              const written_record& written,
                              std::string_view name,
                              const char* name_readable_end);
  // The line of a record of `digits`, with `numero_sign` and the name as
  // shown, `name`.
  static list_line of_digits(std::string_view numero_sign,
                             const record_digits& digits,
                             std::string_view name);

  // The most that a line holds beside its numero sign and its name: what
  // stands between them with the longest numbers.
  static constexpr std::size_t kMostBesideSignAndName = 66;

  // The line's length, line break included.
  std::size_t size() const { return head_size() + name.size() + tail_size(); }
  // The length of what stands before the name, and after it.
  std::size_t head_size() const;
  std::size_t tail_size() const;

  // Write the whole line, or what stands before the name, or what stands
  // after it, at `to`, and give the end of what they wrote. `to` has room
  // for kListLineSlack bytes more, which may be overwritten: the short parts
  // of the line are copied in blocks of that size.
  char* write(char* to) const;
  char* write_head(char* to) const;
  char* write_tail(char* to) const;
};

// Writes the list line of `written`, a record in the written form as the
// fast path found it, with `numero_sign` and its name as stored, at `to`,
// straight from the record's text, and gives the end of the line. Every
// part goes in moves of 16 bytes, the name's first 32 bytes in two whatever
// its length: the record lies in the reader's buffer, which may be read
// kWrittenRecordSlack bytes past its filled part, so each of its views may
// be read 32 bytes on. `to` has room for the line and kListLineSlack bytes
// more.
char* write_written_line(char* to, std::string_view numero_sign,
                         const written_record& written);

// A record's number, price and volume in the digits that append_decimal
// writes, held for its list line; each may be read kListLineSlack bytes
// from its start (list_line::digits_readable_end).
class record_digits {
 public:
  explicit record_digits(const material& record);

  std::string_view number() const { return of(0); }
  bool is_fuel() const { return is_fuel_; }
  // The end of the three fields' storage.
  const char* readable_end() const { return text_[2] + kListLineSlack; }
  std::string_view price() const { return of(1); }
  std::string_view volume() const { return of(2); }

 private:
  std::string_view of(int field) const {
    return std::string_view(text_[field], size_[field]);
  }

  char text_[3][kListLineSlack];
  std::size_t size_[3];
  bool is_fuel_;
};

inline list_line list_line::of_written(std::string_view numero_sign,
                                       const written_record& written,
                                       std::string_view name,
                                       const char* name_readable_end) {
  // The digits lie in the record's text, which may be read to its end.
  const char* const text_end = written.text.data() + written.text.size();
  return {numero_sign,     written.number_digits, name,
          written.is_fuel, written.price_digits,  written.volume_digits,
          text_end,        name_readable_end};
}

inline list_line list_line::of_digits(std::string_view numero_sign,
                                      const record_digits& digits,
                                      std::string_view name) {
  return {numero_sign,          digits.number(), name,
          digits.is_fuel(),     digits.price(),  digits.volume(),
          digits.readable_end()};
}

// The writing of list lines, inline so that the list's loop makes each line
// in place.

namespace list_line_internal {

constexpr std::string_view kListLineStart = "POL ";
constexpr std::string_view kAfterNumber = ".\t";
// What stands between the name and the price, by the fuel flag.
constexpr std::string_view kFuelBeforePrice = "\tFuel.\tPrice: ";
constexpr std::string_view kLubricantBeforePrice = "\tLubricant.\tPrice: ";
constexpr std::string_view kBeforeVolume = ".\tVolume: ";
constexpr char kLineEnd = '\n';
constexpr std::size_t kMostDigits = std::string_view(kLargestValueText).size();
static_assert(kMostDigits <= kListLineSlack);
static_assert(list_line::kMostBesideSignAndName ==
              kListLineStart.size() + kMostDigits + kAfterNumber.size() +
                  std::max(kFuelBeforePrice.size(),
                           kLubricantBeforePrice.size()) +
                  kMostDigits + kBeforeVolume.size() + kMostDigits + 1);

// Copies the first `size` bytes of `from` (at most 16) to `to` as one or two
// fixed-size moves.
template <std::size_t size>
inline void copy_fixed(char* to, const char* from) {
  std::memcpy(to, from, size);
}

// Copies `text`, of at most kListLineSlack bytes, to `to` and gives the end
// of the copy. It may write up to kListLineSlack bytes past that end, and
// read bytes past the end of `text` up to `readable_end` (null: none), so
// that the short texts of a line go in a move or two of fixed size each
// rather than through a call of memcpy.
inline char* put_short(char* to, std::string_view text,
                       const char* readable_end) {
  const char* const from = text.data();
  const std::size_t size = text.size();
  if (readable_end != nullptr &&
      readable_end - from >= static_cast<std::ptrdiff_t>(kListLineSlack))
      [[likely]] {
    copy_fixed<16>(to, from);
  } else if (size >= 8) {
    // Two moves that overlap, both within the text.
    copy_fixed<8>(to, from);
    copy_fixed<8>(to + size - 8, from + size - 8);
  } else if (readable_end != nullptr && readable_end - from >= 8) {
    copy_fixed<8>(to, from);
  } else if (size > 0) {
    // An empty view may have no bytes to point at.
    std::memcpy(to, from, size);
  }
  return to + size;
}

// Copies `text` of any length as put_short does.
inline char* put(char* to, std::string_view text, const char* readable_end) {
  const char* const from = text.data();
  const std::size_t size = text.size();
  if (size <= kListLineSlack) [[likely]] {
    return put_short(to, text, readable_end);
  }
  // Blocks within the text, the last one ending where it ends.
  for (std::size_t at = 0; at + kListLineSlack < size; at += kListLineSlack) {
    copy_fixed<16>(to + at, from + at);
  }
  copy_fixed<16>(to + size - kListLineSlack, from + size - kListLineSlack);
  return to + size;
}

// A constant text of the line held in a block of 16 bytes or two, so that
// it goes in moves of that size whatever its length.
template <std::size_t blocks>
struct padded_text {
  char bytes[16 * blocks];
  std::size_t size;
};

template <std::size_t blocks>
constexpr padded_text<blocks> padded(std::string_view text) {
  padded_text<blocks> padded{};
  for (std::size_t at = 0; at < text.size(); ++at) padded.bytes[at] = text[at];
  padded.size = text.size();
  return padded;
}

constexpr padded_text<1> kStartBlock = padded<1>(kListLineStart);
constexpr padded_text<1> kAfterNumberBlock = padded<1>(kAfterNumber);
constexpr padded_text<1> kBeforeVolumeBlock = padded<1>(kBeforeVolume);
// By the fuel flag: lubricant, then fuel.
constexpr padded_text<2> kBeforePriceBlocks[] = {
    padded<2>(kLubricantBeforePrice), padded<2>(kFuelBeforePrice)};
static_assert(kListLineStart.size() <= 16 && kAfterNumber.size() <= 16 &&
              kBeforeVolume.size() <= 16 &&
              std::max(kFuelBeforePrice.size(), kLubricantBeforePrice.size()) <=
                  32);

template <std::size_t blocks>
inline char* put_padded(char* to, const padded_text<blocks>& text) {
  copy_fixed<16 * blocks>(to, text.bytes);
  return to + text.size;
}

}  // namespace list_line_internal

inline std::size_t list_line::head_size() const {
  return list_line_internal::kListLineStart.size() + numero_sign.size() +
         number_digits.size() + list_line_internal::kAfterNumber.size();
}

inline std::size_t list_line::tail_size() const {
  return (is_fuel ? list_line_internal::kFuelBeforePrice
                  : list_line_internal::kLubricantBeforePrice)
             .size() +
         price_digits.size() + list_line_internal::kBeforeVolume.size() +
         volume_digits.size() + 1;
}

namespace list_line_internal {

inline char* write_head_of(const list_line& line, char* to) {
  to = put_padded(to, kStartBlock);
  // The sign is one byte, or the three of UTF-8.
  if (line.numero_sign.size() == 1) [[likely]] {
    *to++ = line.numero_sign.front();
  } else {
    to = put(to, line.numero_sign, nullptr);
  }
  to = put_short(to, line.number_digits, line.digits_readable_end);
  return put_padded(to, kAfterNumberBlock);
}

inline char* write_tail_of(const list_line& line, char* to) {
  to = put_padded(to, kBeforePriceBlocks[line.is_fuel ? 1 : 0]);
  to = put_short(to, line.price_digits, line.digits_readable_end);
  to = put_padded(to, kBeforeVolumeBlock);
  to = put_short(to, line.volume_digits, line.digits_readable_end);
  *to++ = kLineEnd;
  return to;
}

}  // namespace list_line_internal

inline char* list_line::write_head(char* to) const {
  return list_line_internal::write_head_of(*this, to);
}

inline char* list_line::write_tail(char* to) const {
  return list_line_internal::write_tail_of(*this, to);
}

namespace list_line_internal {

static_assert(kWrittenRecordSlack >= 32 && kListLineSlack >= 16);

// Copies `text`, which may be read 16 bytes on, in moves of 16 bytes, and
// gives the end of the copy; it writes up to 15 bytes past that end.
inline char* put_from_buffer(char* to, std::string_view text) {
  const char* const from = text.data();
  copy_fixed<16>(to, from);
  for (std::size_t at = 16; at < text.size(); at += 16) {
    copy_fixed<16>(to + at, from + at);
  }
  return to + text.size();
}

// Copies a name as put_from_buffer does, but its first 32 bytes in two
// moves whatever its length, so that most names (of up to 32 bytes) take no
// branch on their length. The name, followed in the record by at least its
// line break and the terminator line, may be read 32 bytes on; the copy
// writes at most 32 bytes past `to`.
inline char* put_name_from_buffer(char* to, std::string_view name) {
  const char* const from = name.data();
  copy_fixed<16>(to, from);
  copy_fixed<16>(to + 16, from + 16);
  if (name.size() > 32) [[unlikely]] {
    for (std::size_t at = 32; at < name.size(); at += 16) {
      copy_fixed<16>(to + at, from + at);
    }
  }
  return to + name.size();
}

}  // namespace list_line_internal

[[gnu::always_inline]] inline char* write_written_line(
    char* to, std::string_view numero_sign, const written_record& written) {
  using namespace list_line_internal;
  to = put_padded(to, kStartBlock);
  if (numero_sign.size() == 1) [[likely]] {
    *to++ = numero_sign.front();
  } else {
    to = put(to, numero_sign, nullptr);
  }
  to = put_from_buffer(to, written.number_digits);
  to = put_padded(to, kAfterNumberBlock);
  to = put_name_from_buffer(to, written.name);
  to = put_padded(to, kBeforePriceBlocks[written.is_fuel ? 1 : 0]);
  to = put_from_buffer(to, written.price_digits);
  to = put_padded(to, kBeforeVolumeBlock);
  to = put_from_buffer(to, written.volume_digits);
  *to++ = kLineEnd;
  return to;
}

inline char* list_line::write(char* to) const {
  to = list_line_internal::write_head_of(*this, to);
  to = list_line_internal::put(to, name, name_readable_end);
  return list_line_internal::write_tail_of(*this, to);
}

}  // namespace pol

#endif  // POL_STOCK_STORE_INTERNAL_LIST_LINE_H_
