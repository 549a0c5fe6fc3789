// Test support: records as the tests put them into data.txt, written as a
// pass writes them, and the numbered store that the whole-process tests of
// moves and edits start from.
#ifndef POL_STOCK_TESTS_SUPPORT_STORE_RECORDS_H_
#define POL_STOCK_TESTS_SUPPORT_STORE_RECORDS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "support/record_text.h"

namespace pol::testing {

struct stored_record {
  std::uint32_t number;
  bool is_fuel;
  std::uint32_t price;
  std::uint32_t volume;
  std::string name;  // as it stands in data.txt
};

using stored_records = std::vector<stored_record>;

// The record's three lines, LF line breaks, as the tests' one record writer
// gives them.
inline std::string text_of(const stored_record& r) {
  return record_text(
      written_words(r.number, r.is_fuel, r.price, r.volume, r.name));
}

inline std::string store_text(const stored_records& store) {
  std::string text;
  text.reserve(store.size() * 40);
  for (const stored_record& r : store) text += text_of(r);
  return text;
}

// Records 1 to `count`, in the written form, each of its own values: odd
// numbers fuels, "Grade <k> oil " their names.
inline stored_records numbered_records(std::uint32_t count) {
  stored_records store;
  store.reserve(count + 4);
  for (std::uint32_t k = 1; k <= count; ++k) {
    store.push_back({k, k % 2 == 1, 10 + k % 990, 1000 + k % 5000,
                     "Grade " + std::to_string(k) + " oil "});
  }
  return store;
}

// Where the record numbered `number` stands in `store`, whose records are
// numbered from 1 on, with gaps nowhere before it.
inline stored_record& numbered(stored_records& store, std::uint32_t number) {
  return store[number - 1];
}

}  // namespace pol::testing

#endif  // POL_STOCK_TESTS_SUPPORT_STORE_RECORDS_H_
