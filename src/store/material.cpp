// The record's operations, and how the console's form shows a name.
#include "store/material.h"

#include <utility>

#include "store/format.h"

namespace pol {

std::optional<record_name> record_name::of(std::string text) {
  // Tested before the text is moved into the name, so a `record_name` made here has passed the
  // check and `material` takes it over without testing again.
  if (holds_name_end(text)) return std::nullopt;
  return record_name(std::move(text));
}

material::material(std::uint32_t number, record_name name, bool is_fuel,
                   std::uint32_t price, std::uint32_t volume)
    : number_(number),
      name_(std::move(name.text_)),
      is_fuel_(is_fuel),
      price_(price),
      volume_(volume) {}

void material::set_name_and_price(record_name name, std::uint32_t price) {
  name_ = std::move(name.text_);
  price_ = price;
}

bool material::increase_volume(std::uint32_t amount) {
  // Compares with the room left rather than adding first, as a sum in 32 bits could wrap. With
  // `volume_` 5 below `kLargestValue`, an amount of 5 is taken and 6 refused.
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

std::size_t material::append_store_text_around_name(
    std::string* out, std::string_view line_break) const {
  // The search must skip line breaks that `*out` already held. With 10 bytes there, a number line
  // of 2 digits and "\n", the break is found at 12 and the result is 13.
  const std::size_t start = out->size();
  append_record_text(number_, is_fuel_, price_, volume_, std::string_view(),
                     line_break, out);
  // The name's line begins behind the number line's break.
  return out->find(line_break, start) + line_break.size();
}

std::string_view shown_name(std::string_view stored, const display_form& form,
                            std::string* shown) {
  if (form.append_name == nullptr) return stored;
  // The appender only adds, so the previous name must go first; `stored` must therefore not point
  // into `*shown`. The view returned lasts until `*shown` next changes.
  shown->clear();
  form.append_name(stored, shown);
  return *shown;
}

}  // namespace pol
