// The reader's way into a record: it fills the one record it gives out
// again and again, the name in place, without making a new one. Only the
// store's reader uses it; the layers above give a record its name through a
// record_name alone. The reader fills in a name only the words that it read
// before the word that ends a name, so every name it fills keeps the rule
// of record_name.
#ifndef POL_STOCK_STORE_INTERNAL_RECORD_FILLING_H_
#define POL_STOCK_STORE_INTERNAL_RECORD_FILLING_H_

#include <string>

#include "store/format.h"
#include "store/material.h"

namespace pol {

class record_filling {
 public:
  // The record of number 0 with every value 0 and the empty name.
  static material blank() { return material(); }

  // Replaces every field of `record` but the name with `values`, those of
  // its number words in the grammar's order (number_values in
  // store/format.h), which the reader has checked; the name is left to be
  // filled through name().
  static void reset(material& record, const number_values& values) {
    record.take_values(values);
  }

  // The name of `record` itself, to be filled in place; no rule ties it to
  // the other fields.
  static std::string& name(material& record) { return record.name_; }
};

}  // namespace pol

#endif  // POL_STOCK_STORE_INTERNAL_RECORD_FILLING_H_
