#include "store/material.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

namespace pol {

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
