// One stock entry: a fuel or a lubricant with its record number, name, price
// of one liter and volume held, the operations that change it and its
// data-file text, and how the console shows names and the numero sign.
#ifndef POL_STOCK_STORE_MATERIAL_H_
#define POL_STOCK_STORE_MATERIAL_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "store/format.h"

namespace pol {

// Appends a name's text to text for the console, converted for it.
using name_appender = void (*)(std::string_view name, std::string* out);

// The numero sign of the program's own texts in each form of the console's
// output: the byte 0xB9 (the numero sign of Windows-1251), and UTF-8.
inline constexpr std::string_view kNumeroSign = "\xB9";
inline constexpr std::string_view kNumeroSignUtf8 = "\xE2\x84\x96";

// How the console shows the program's texts and the records' names: the
// numero sign in the form its output takes, and the names as stored or
// converted for it. The menu makes it from what the system says of the
// output, and everything that writes a numero sign or a name to the
// console takes it from there.
struct display_form {
  std::string_view numero_sign = kNumeroSign;
  // Appends a name's text as the console shows it; null: the text goes as
  // stored.
  name_appender append_name = nullptr;
  // True when the output is a terminal: each control character of a name
  // (is_control_character) goes as its mark, never as itself.
  bool marks_control_characters = false;

  // True when a name is shown otherwise than as stored.
  bool converts_names() const {
    return append_name != nullptr || marks_control_characters;
  }
};

// The name `stored` as `form` shows it: `stored` itself, or, when the form
// changes it, the text made of it, held in `*shown` (which it replaces).
// Where the form marks control characters, each one goes as a caret and
// the byte 0x40 away from it ("^[" for ESC, "^G" for BEL, "^?" for DEL), as
// cat -v shows them, and only the text between them goes through
// form.append_name: no code page that a console takes has a control byte
// inside a character of several bytes.
std::string_view shown_name(std::string_view stored, const display_form& form,
                            std::string* shown);

// A name that the operator may give a record: none of its words begins with
// '<' (holds_name_end in store/format.h), so that a record written with it
// reads back with the same words, and the records after it as they were;
// and it holds no control character (is_control_character), which a
// terminal would take for part of a command. The only way to give a record
// its name; names read from data.txt, which a hand edit may have given
// control characters, are the reader's and are kept as they are.
class record_name {
 public:
  // The empty name.
  record_name() = default;

  // The name `text`; nothing when a word of it begins with '<' or it holds
  // a control character.
  static std::optional<record_name> of(std::string text);

  const std::string& text() const { return text_; }

 private:
  friend class material;  // which takes the text over

  explicit record_name(std::string text) : text_(std::move(text)) {}

  std::string text_;
};

class record_filling;  // the reader's refill of a record, in store/internal/

class material {
 public:
  // A record with every field given. A new entry has volume 0.
  material(std::uint32_t number, record_name name, bool is_fuel,
           std::uint32_t price, std::uint32_t volume);

  material(const material&) = delete;
  material& operator=(const material&) = delete;

  std::uint32_t get_number() const { return number_; }
  const std::string& name() const { return name_; }
  bool is_fuel() const { return is_fuel_; }
  std::uint32_t price() const { return price_; }
  std::uint32_t volume() const { return volume_; }

  // Replaces the name and the price; the number, the fuel flag and the
  // volume stay as they were.
  void set_name_and_price(record_name name, std::uint32_t price);

  // Adds `amount` to the volume and returns true. When the sum would exceed
  // kLargestValue, returns false and leaves the volume as it was.
  bool increase_volume(std::uint32_t amount);

  // Takes `amount` from the volume and returns true when the volume is at
  // least `amount` (an equal volume leaves 0). Otherwise returns false and
  // leaves the volume as it was.
  bool decrease_volume(std::uint32_t amount);

  // The record in the data file format (see append_record_text), each line
  // ended by `line_break` ("\n" or "\r\n").
  std::string to_store_text(std::string_view line_break = "\n") const;

  // Appends to_store_text(line_break) to `out`.
  void append_store_text(std::string* out,
                         std::string_view line_break = "\n") const;

  // Appends to_store_text(line_break) to `out` with the name left out, and
  // gives the place in `*out` where the name would stand, so that a long
  // name can be written from where it is rather than copied.
  std::size_t append_store_text_around_name(std::string* out,
                                            std::string_view line_break) const;

 private:
  // The reader fills one record again and again, its name in place.
  friend class record_filling;

  // The record of number 0 with every value 0 and the empty name, for the
  // reader to fill.
  material() : material(0, record_name(), false, 0, 0) {}

  // Replaces every field but the name with the values of the record's
  // number words (format.h), which the grammar has checked.
  void take_values(const number_values& values) {
    number_ = values[0];
    is_fuel_ = values[kFlagWord] == 1;
    price_ = values[2];
    volume_ = values[3];
  }

  std::uint32_t number_;
  std::string name_;
  bool is_fuel_;
  std::uint32_t price_;
  std::uint32_t volume_;
};

}  // namespace pol

#endif  // POL_STOCK_STORE_MATERIAL_H_
