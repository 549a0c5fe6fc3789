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

std::size_t list_line::size() const {
  return kListLineStart.size() + numero_sign.size() + number_digits.size() +
         kAfterNumber.size() + name.size() + 1 +
         (is_fuel ? kFuel : kLubricant).size() + kBeforePrice.size() +
         price_digits.size() + kBeforeVolume.size() + volume_digits.size() + 1;
}

namespace {

char* put(char* to, std::string_view text) {
  // An empty view may have no bytes to point at.
  if (!text.empty()) std::memcpy(to, text.data(), text.size());
  return to + text.size();
}

}  // namespace

char* list_line::write(char* to) const {
  to = put(to, kListLineStart);
  to = put(to, numero_sign);
  to = put(to, number_digits);
  to = put(to, kAfterNumber);
  to = put(to, name);
  *to++ = '\t';
  to = put(to, is_fuel ? kFuel : kLubricant);
  to = put(to, kBeforePrice);
  to = put(to, price_digits);
  to = put(to, kBeforeVolume);
  to = put(to, volume_digits);
  *to++ = '\n';
  return to;
}

void append_list_line(const list_line& line, name_appender append_name,
                      std::string* out) {
  if (append_name == nullptr) {
    const std::size_t at = out->size();
    out->resize(at + line.size());
    line.write(out->data() + at);
    return;
  }
  list_line without_name = line;
  without_name.name = std::string_view();
  std::string rest;
  append_list_line(without_name, nullptr, &rest);
  const std::size_t name_at = kListLineStart.size() + line.numero_sign.size() +
                              line.number_digits.size() + kAfterNumber.size();
  out->append(rest, 0, name_at);
  append_name(line.name, out);
  out->append(rest, name_at);
}

namespace {

// `value` in the digits that append_decimal writes, held in `text`.
std::string_view digits_of(std::uint32_t value, char (&text)[10]) {
  const char* const end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string_view(text, static_cast<std::size_t>(end - text));
}

}  // namespace

void material::append_list_line(const list_line_form& form,
                                std::string* out) const {
  char number[10];
  char price[10];
  char volume[10];
  pol::append_list_line(
      {form.numero_sign, digits_of(number_, number), name_, is_fuel_,
       digits_of(price_, price), digits_of(volume_, volume)},
      form.append_name, out);
}

void material::print_line(std::ostream& out, const list_line_form& form) const {
  if (form.append_name != nullptr) {
    std::string line;
    append_list_line(form, &line);
    out << line;
    return;
  }
  // The line without the name, which is written in its place from where it
  // stands rather than copied.
  std::string line;
  char number[10];
  char price[10];
  char volume[10];
  const std::string_view number_digits = digits_of(number_, number);
  pol::append_list_line(
      {form.numero_sign, number_digits, std::string_view(), is_fuel_,
       digits_of(price_, price), digits_of(volume_, volume)},
      nullptr, &line);
  const std::size_t name_at = kListLineStart.size() + form.numero_sign.size() +
                              number_digits.size() + kAfterNumber.size();
  out.write(line.data(), static_cast<std::streamsize>(name_at));
  out.write(name_.data(), static_cast<std::streamsize>(name_.size()));
  out.write(line.data() + name_at,
            static_cast<std::streamsize>(line.size() - name_at));
}

}  // namespace pol
