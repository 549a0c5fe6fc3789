// One stock entry: a fuel or a lubricant with its record number, name, price
// of one liter and volume held, and the operations that change it and render
// it as data-file text or as a line of the console list.
#ifndef POL_STOCK_STORE_MATERIAL_H_
#define POL_STOCK_STORE_MATERIAL_H_

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "store/format.h"

namespace pol {

// Appends a name to text for the console, in the form the console shows it.
using name_appender = void (*)(std::string_view name, std::string* out);

// How a line of the console list writes a record, as the console it goes to
// needs it.
struct list_line_form {
  // What stands between "POL " and the record's number.
  std::string_view numero_sign;
  // Appends the record's name; null: the name goes as it is stored.
  name_appender append_name = nullptr;
};

// The console list's line of a record whose number, price and volume are
// given as their digits, as append_decimal writes them.
struct list_line {
  std::string_view numero_sign;
  std::string_view number_digits;
  std::string_view name;
  bool is_fuel;
  std::string_view price_digits;
  std::string_view volume_digits;

  // The line's length with the name as it is stored, line break included.
  std::size_t size() const;

  // Writes the line with the name as it is stored at `to`, which has room
  // for size() bytes, and gives the end of what it wrote.
  char* write(char* to) const;
};

// Appends the line to `out`, its name through `append_name` unless that is
// null.
void append_list_line(const list_line& line, name_appender append_name,
                      std::string* out);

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

  // Appends the record's line of the console list in `form` to `out`, line
  // break included.
  void append_list_line(const list_line_form& form, std::string* out) const;

  // Writes the record's line of the console list to `out` in `form`, line
  // break included.
  void print_line(std::ostream& out, const list_line_form& form) const;

 private:
  std::uint32_t number_;
  std::string name_;
  bool is_fuel_;
  std::uint32_t price_;
  std::uint32_t volume_;
};

}  // namespace pol

#endif  // POL_STOCK_STORE_MATERIAL_H_
