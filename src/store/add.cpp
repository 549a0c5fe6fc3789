// The add: a new record numbered after the largest stored, appended to
// data.txt under the store's exclusive lock.
#include <memory>
#include <utility>

#include "store/internal/append.h"
#include "store/internal/data_file.h"
#include "store/internal/store_session.h"
#include "store/store.h"

namespace pol {
namespace {

// The number for a new record, 1 + the largest number among the records of
// `data` (1 when it holds none), into `*number`; gives nothing then. Gives
// data_unreadable, data_damaged or record_too_large when a record cannot be
// read, and numbers_exhausted when one already carries kLargestValue,
// leaving `*number` as it was. Reads the rest of `data`.
std::optional<store_failure> number_after_records_of(data_file_reader& data,
                                                     std::uint32_t* number) {
  std::uint32_t largest = 0;
  const read_result& result = data.read_largest_number(&largest);
  if (result.status == read_status::failed) return result.failure;
  if (largest == kLargestValue) {
    return store_failure{failure_kind::numbers_exhausted};
  }
  *number = largest + 1;
  return std::nullopt;
}

}  // namespace

std::optional<store_failure> add_to_store(record_name name, bool is_fuel,
                                          std::uint32_t price) {
  store_session session;
  if (std::optional<store_failure> refused = session.begin_add()) {
    return refused;
  }
  // The record is numbered from, and appended to, the file of one open.
  data_file_reader data(reading_purpose::numbering());
  data.read_from(session.data(), session.data_length());
  std::uint32_t number = 0;
  if (const std::optional<store_failure> unnumbered =
          number_after_records_of(data, &number)) {
    return unnumbered;
  }
  const auto record =
      std::make_unique<material>(number, std::move(name), is_fuel, price, 0);
  return append_to_store(*record, session);
}

}  // namespace pol
