#include "store/material.h"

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

void material::print_line(std::ostream& out, const list_line_form& form) const {
  std::string line(kListLineStart);
  line.append(form.numero_sign);
  append_decimal(number_, &line);
  line.append(kAfterNumber);
  if (form.append_name != nullptr) {
    form.append_name(name_, &line);
  } else {
    line.append(name_);
  }
  line.push_back('\t');
  line.append(is_fuel_ ? kFuel : kLubricant);
  line.append(kBeforePrice);
  append_decimal(price_, &line);
  line.append(kBeforeVolume);
  append_decimal(volume_, &line);
  line.push_back('\n');
  out << line;
}

}  // namespace pol
