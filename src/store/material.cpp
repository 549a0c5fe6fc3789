#include "store/material.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

namespace pol {
namespace {

constexpr std::string_view kListLineStart = "POL ";
constexpr std::string_view kAfterNumber = ".\t";
// What stands between the name and the price, by the fuel flag.
constexpr std::string_view kFuelBeforePrice = "\tFuel.\tPrice: ";
constexpr std::string_view kLubricantBeforePrice = "\tLubricant.\tPrice: ";
constexpr std::string_view kBeforeVolume = ".\tVolume: ";
constexpr char kLineEnd = '\n';
constexpr std::size_t kMostDigits = std::string_view(kLargestValueText).size();
static_assert(list_line::kMostBesideSignAndName ==
              kListLineStart.size() + kMostDigits + kAfterNumber.size() +
                  std::max(kFuelBeforePrice.size(),
                           kLubricantBeforePrice.size()) +
                  kMostDigits + kBeforeVolume.size() + kMostDigits + 1);

}  // namespace

material::material(std::uint32_t number, std::string name, bool is_fuel,
                   std::uint32_t price, std::uint32_t volume)
    : number_(number),
      name_(std::move(name)),
      is_fuel_(is_fuel),
      price_(price),
      volume_(volume) {}

void material::reset(std::uint32_t number, bool is_fuel, std::uint32_t price,
                     std::uint32_t volume) {
  number_ = number;
  is_fuel_ = is_fuel;
  price_ = price;
  volume_ = volume;
}

void material::set_name_and_price(std::string name, std::uint32_t price) {
  name_ = std::move(name);
  price_ = price;
}

bool material::increase_volume(std::uint32_t amount) {
  if (amount > kLargestValue - volume_) return false;
  volume_ += amount;
  return true;
}

bool material::decrease_volume(std::uint32_t amount) {
  if (volume_ < amount) return false;
  volume_ -= amount;
  return true;
}

std::string material::to_store_text(std::string_view line_break) const {
  std::string text;
  append_store_text(&text, line_break);
  return text;
}

void material::append_store_text(std::string* out,
                                 std::string_view line_break) const {
  append_record_text(number_, is_fuel_, price_, volume_, name_, line_break,
                     out);
}

std::string_view shown_name(std::string_view stored, const display_form& form,
                            std::string* shown) {
  if (form.append_name == nullptr) return stored;
  shown->clear();
  form.append_name(stored, shown);
  return *shown;
}

namespace {

// Copies a block of 16 bytes.
inline void copy_block(char* to, const char* from) {
  std::memcpy(to, from, kListLineSlack);
}

// Copies `text` to `to` and gives the end of the copy. It may write up to
// kListLineSlack bytes past that end, and read bytes past the end of `text`
// up to `readable_end` (null: none), so that the short texts of a line go in
// one block each rather than through a call of memcpy.
inline char* put(char* to, std::string_view text, const char* readable_end) {
  const char* const from = text.data();
  const std::size_t size = text.size();
  if (size <= kListLineSlack) [[likely]] {
    if (readable_end != nullptr &&
        readable_end - from >= static_cast<std::ptrdiff_t>(kListLineSlack))
        [[likely]] {
      copy_block(to, from);
    } else if (size > 0) {
      // An empty view may have no bytes to point at.
      std::memcpy(to, from, size);
    }
    return to + size;
  }
  // Blocks within the text, the last one ending where it ends.
  for (std::size_t at = 0; at + kListLineSlack < size; at += kListLineSlack) {
    copy_block(to + at, from + at);
  }
  copy_block(to + size - kListLineSlack, from + size - kListLineSlack);
  return to + size;
}

// Copies one of the line's own constant texts, whose size the compiler
// knows.
inline char* put_constant(char* to, std::string_view text) {
  std::memcpy(to, text.data(), text.size());
  return to + text.size();
}

}  // namespace

std::size_t list_line::head_size() const {
  return kListLineStart.size() + numero_sign.size() + number_digits.size() +
         kAfterNumber.size();
}

std::size_t list_line::tail_size() const {
  return (is_fuel ? kFuelBeforePrice : kLubricantBeforePrice).size() +
         price_digits.size() + kBeforeVolume.size() + volume_digits.size() + 1;
}

namespace {

char* write_head_of(const list_line& line, char* to) {
  to = put_constant(to, kListLineStart);
  // The sign is one byte, or the three of UTF-8.
  if (line.numero_sign.size() == 1) {
    *to++ = line.numero_sign.front();
  } else {
    to = put(to, line.numero_sign, nullptr);
  }
  to = put(to, line.number_digits, line.digits_readable_end);
  return put_constant(to, kAfterNumber);
}

char* write_tail_of(const list_line& line, char* to) {
  to = line.is_fuel ? put_constant(to, kFuelBeforePrice)
                    : put_constant(to, kLubricantBeforePrice);
  to = put(to, line.price_digits, line.digits_readable_end);
  to = put_constant(to, kBeforeVolume);
  to = put(to, line.volume_digits, line.digits_readable_end);
  *to++ = kLineEnd;
  return to;
}

}  // namespace

char* list_line::write_head(char* to) const { return write_head_of(*this, to); }

char* list_line::write_tail(char* to) const { return write_tail_of(*this, to); }

char* list_line::write(char* to) const {
  to = write_head_of(*this, to);
  to = put(to, name, name_readable_end);
  return write_tail_of(*this, to);
}

record_digits::record_digits(const material& record) {
  const std::uint32_t values[] = {record.get_number(), record.price(),
                                  record.volume()};
  for (int field = 0; field < 3; ++field) {
    char* const end = std::to_chars(text_[field], text_[field] + kListLineSlack,
                                    values[field])
                          .ptr;
    size_[field] = static_cast<std::size_t>(end - text_[field]);
  }
}

}  // namespace pol
