// The record's operations, and how the console's form shows a name.
#include "store/material.h"

#include <utility>

#include "store/format.h"

namespace pol {
namespace {

// A control character's mark: this lead, then the character with this bit
// flipped (see shown_name).
constexpr char kControlMarkLead = '^';
// Flipping the bit works both ways: 0x1B becomes 0x5B, '[', while 0x7F becomes 0x3F, '?'.
constexpr char kControlMarkFlip = 0x40;

}  // namespace

std::optional<record_name> record_name::of(std::string text) {
  if (holds_name_end(text) || holds_control_character(text)) {
    return std::nullopt;
  }
  return record_name(std::move(text));
}

// Stores the values unchecked; increase_volume relies on a volume of at most kLargestValue.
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
  // Compares with the room left, so no sum is made that could wrap: at 10 below kLargestValue, 10
  // is taken and 11 refused.
  if (amount > kLargestValue - volume_) return false;
  volume_ += amount;
  return true;
}

bool material::decrease_volume(std::uint32_t amount) {
  // Checked first because an unsigned difference would wrap: 3 - 5 would give 4294967294.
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
  // The search below starts here, so that line breaks already in `*out` are not taken for this
  // record's.
  const std::size_t start = out->size();
  append_record_text(number_, is_fuel_, price_, volume_, std::string_view(),
                     line_break, out);
  // The name's line begins behind the number line's break.
  return out->find(line_break, start) + line_break.size();
}

// The result views `stored` or `*shown` and holds only while that text is unchanged. `stored` must
// not lie in `*shown`, which is cleared before `stored` is read.
std::string_view shown_name(std::string_view stored, const display_form& form,
                            std::string* shown) {
  if (!form.marks_control_characters) {
    if (form.append_name == nullptr) return stored;
    shown->clear();
    form.append_name(stored, shown);
    return *shown;
  }
  if (form.append_name == nullptr && !holds_control_character(stored)) {
    return stored;
  }
  shown->clear();
  const auto append_text = [&form, shown](std::string_view text) {
    if (form.append_name == nullptr) {
      // Neighbouring control characters, or one at either end of the name, leave empty pieces,
      // which the converter is not given.
      shown->append(text);
    } else if (!text.empty()) {
      form.append_name(text, shown);
    }
  };
  // Text before `from` is already in `*shown`. For "A", BEL, "B" the loop appends "A" and "^G" and
  // sets `from` to 2.
  std::size_t from = 0;
  for (std::size_t at = 0; at < stored.size(); ++at) {
    if (!is_control_character(stored[at])) continue;
    append_text(stored.substr(from, at - from));
    shown->push_back(kControlMarkLead);
    shown->push_back(static_cast<char>(stored[at] ^ kControlMarkFlip));
    from = at + 1;
  }
  // The loop appends text only on meeting a control character, so what follows the last one is
  // added here.
  append_text(stored.substr(from));
  return *shown;
}

}  // namespace pol
