// The add: a new record numbered after the largest stored, appended to
// data.txt under the store's exclusive lock.
#include <memory>
#include <utility>

#include "store/internal/data_file.h"
#include "store/internal/file_names.h"
#include "store/store.h"

namespace pol {
namespace {

// The number for a new record, 1 + the largest number among the records of
// the open `data` (1 when it holds none), into `*number`; gives nothing then.
// Gives data_unreadable, data_damaged or record_too_large when a record
// cannot be read, and numbers_exhausted when one already carries
// kLargestValue, leaving `*number` as it was. Reads the rest of `data`.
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
  // Decided before the lock is asked for, so that it comes at once.
  if (data_file_is_read_only()) {
    return store_failure{failure_kind::data_read_only};
  }
  change_lock lock;
  if (std::optional<store_failure> not_held = lock.take()) return not_held;
  // Even making data.txt is a change.
  if (!lock.is_kept()) return store_failure{failure_kind::data_in_use};
  // The record is numbered from, and appended to, the file of one open.
  data_file_reader data(reading_purpose::numbering());
  bool created = false;
  if (data.open_for_appending(kDataFileName, &created) !=
      platform::open_status::opened) {
    // Another data.txt may have come in meanwhile, or data.txt be none
    // that a change may write.
    if (platform::is_symbolic_link(kDataFileName)) {
      return store_failure{failure_kind::data_linked};
    }
    platform::file readable;
    switch (platform::file::open_for_reading(kDataFileName, &readable)) {
      case platform::open_status::opened:
        return store_failure{readable.is_read_only()
                                 ? failure_kind::data_read_only
                                 : failure_kind::data_unwritable};
      case platform::open_status::missing:
        // It could not be made.
        return store_failure{failure_kind::data_unwritable};
      case platform::open_status::failed:
        break;
    }
    return store_failure{failure_kind::data_unreadable};
  }
  // A file made just now is this process's own, with one name.
  if (!created) {
    if (std::optional<store_failure> refused =
            refusal_of_data_file(data.file())) {
      data.close();
      return refused;
    }
  }
  std::uint32_t number = 0;
  if (const std::optional<store_failure> unnumbered =
          number_after_records_of(data, &number)) {
    data.close();
    return unnumbered;
  }
  const auto record =
      std::make_unique<material>(number, std::move(name), is_fuel, price, 0);
  return append_to_store(*record, data.file(), created, &lock);
}

}  // namespace pol
