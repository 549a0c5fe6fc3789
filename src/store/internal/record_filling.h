// The reader's way into a record: it fills the one record it gives out
// again and again, the name in place, without making a new one. Only the
// store's reader uses it; the layers above give a record its name through a
// record_name alone. The reader fills in a name only the words that it read
// before the word that ends a name, so every name it fills keeps the rule
// of record_name.
#ifndef POL_STOCK_STORE_INTERNAL_RECORD_FILLING_H_
#define POL_STOCK_STORE_INTERNAL_RECORD_FILLING_H_

#include <cstdint>
#include <string>

#include "store/material.h"

namespace pol {

class record_filling {
 public:
  // Replaces every field of `record` but the name, which is left to be
  // filled through name().
  static void reset(material& record, std::uint32_t number, bool is_fuel,
                    std::uint32_t price, std::uint32_t volume) {
    record.number_ = number;
    record.is_fuel_ = is_fuel;
    record.price_ = price;
    record.volume_ = volume;
  }

  // The name of `record` itself, to be filled in place; no rule ties it to
  // the other fields.
  static std::string& name(material& record) { return record.name_; }
};

}  // namespace pol

#endif  // POL_STOCK_STORE_INTERNAL_RECORD_FILLING_H_
