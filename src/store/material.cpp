#include "store/material.h"

#include <charconv>
#include <cstring>
#include <utility>

namespace pol {
namespace {

constexpr std::string_view kListLineStart = "POL ";
constexpr std::string_view kFuel = "Fuel";
constexpr std::string_view kLubricant = "Lubricant";
constexpr std::string_view kAfterNumber = ".\t";
constexpr std::string_view kBeforePrice = ".\tPrice: ";
constexpr std::string_view kBeforeVolume = ".\tVolume: ";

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

char* put(char* to, std::string_view text) {
  // An empty view may have no bytes to point at.
  if (!text.empty()) std::memcpy(to, text.data(), text.size());
  return to + text.size();
}

}  // namespace

std::size_t list_line::head_size() const {
  return kListLineStart.size() + numero_sign.size() + number_digits.size() +
         kAfterNumber.size();
}

std::size_t list_line::tail_size() const {
  return 1 + (is_fuel ? kFuel : kLubricant).size() + kBeforePrice.size() +
         price_digits.size() + kBeforeVolume.size() + volume_digits.size() + 1;
}

char* list_line::write_head(char* to) const {
  to = put(to, kListLineStart);
  to = put(to, numero_sign);
  to = put(to, number_digits);
  return put(to, kAfterNumber);
}

char* list_line::write_tail(char* to) const {
  *to++ = '\t';
  to = put(to, is_fuel ? kFuel : kLubricant);
  to = put(to, kBeforePrice);
  to = put(to, price_digits);
  to = put(to, kBeforeVolume);
  to = put(to, volume_digits);
  *to++ = '\n';
  return to;
}

char* list_line::write(char* to) const {
  return write_tail(put(write_head(to), name));
}

record_digits::record_digits(const material& record) {
  const std::uint32_t values[] = {record.get_number(), record.price(),
                                  record.volume()};
  for (int field = 0; field < 3; ++field) {
    char* const end =
        std::to_chars(text_[field], text_[field] + sizeof text_[field],
                      values[field])
            .ptr;
    size_[field] = static_cast<std::size_t>(end - text_[field]);
  }
}

}  // namespace pol
