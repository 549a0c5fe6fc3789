// One stock entry: a fuel or a lubricant with its record number, name, price
// of one liter and volume held, and the operations that change it and render
// it as data-file text or as a line of the console list.
#ifndef POL_STOCK_STORE_MATERIAL_H_
#define POL_STOCK_STORE_MATERIAL_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "store/format.h"

namespace pol {

// Appends a name to text for the console, in the form the console shows it.
using name_appender = void (*)(std::string_view name, std::string* out);

// The numero sign of the program's own texts in each form of the console's
// output: the byte 0xB9 (the numero sign of Windows-1251), and UTF-8.
inline constexpr std::string_view kNumeroSign = "\xB9";
inline constexpr std::string_view kNumeroSignUtf8 = "\xE2\x84\x96";

// How the console shows the program's texts and the records' names: the
// numero sign in the form its output takes, and the names as stored or
// through `append_name`. The menu makes it from what the system says of
// the output, and everything that writes a numero sign or a name to the
// console takes it from there.
struct display_form {
  std::string_view numero_sign = kNumeroSign;
  // Appends a name as the console shows it; null: names go as stored.
  name_appender append_name = nullptr;
};

// The name `stored` as `form` shows it: `stored` itself, or the text that
// form.append_name makes of it, held in `*shown` (which it replaces).
std::string_view shown_name(std::string_view stored, const display_form& form,
                            std::string* shown);

// How many bytes past its end the writing of a list line may touch (see
// list_line::write).
inline constexpr std::size_t kListLineSlack = 16;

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

class material {
 public:
  // A record with every field given. A new entry has volume 0.
  material(std::uint32_t number, std::string name, bool is_fuel,
           std::uint32_t price, std::uint32_t volume);

  material(const material&) = delete;
  material& operator=(const material&) = delete;

  std::uint32_t get_number() const { return number_; }
  const std::string& name() const { return name_; }
  bool is_fuel() const { return is_fuel_; }
  std::uint32_t price() const { return price_; }
  std::uint32_t volume() const { return volume_; }

  // Replaces every field but the name, which is left to be filled in place
  // through name_to_fill(): how a reader fills one record again and again
  // without making a new one.
  void reset(std::uint32_t number, bool is_fuel, std::uint32_t price,
             std::uint32_t volume);

  // The name itself, to be filled in place; no rule ties it to the other
  // fields.
  std::string& name_to_fill() { return name_; }

  // Replaces the name and the price; the number, the fuel flag and the
  // volume stay as they were.
  void set_name_and_price(std::string name, std::uint32_t price);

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

 private:
  std::uint32_t number_;
  std::string name_;
  bool is_fuel_;
  std::uint32_t price_;
  std::uint32_t volume_;
};

// A record's number, price and volume in the digits that append_decimal
// writes, held for its list line; each may be read kListLineSlack bytes
// from its start (list_line::digits_readable_end).
class record_digits {
 public:
  explicit record_digits(const material& record);

  std::string_view number() const { return of(0); }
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
};

}  // namespace pol

#endif  // POL_STOCK_STORE_MATERIAL_H_
