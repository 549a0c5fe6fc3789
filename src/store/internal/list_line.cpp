// The digits of a record's values, for the list line of a record that is
// not given in its written form.
#include "store/internal/list_line.h"

#include <charconv>
#include <cstdint>

namespace pol {

record_digits::record_digits(const material& record)
    : is_fuel_(record.is_fuel()) {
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
