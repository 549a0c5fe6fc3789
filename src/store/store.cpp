#include "store/store.h"

#include <algorithm>
#include <string>

namespace pol {

data_file_reader::data_file_reader() : source_(&file_), reader_(&source_) {}

platform::open_status data_file_reader::open(const char* path) {
  return platform::file::open_for_reading(path, &file_);
}

read_result data_file_reader::read_material() {
  return reader_.read_material();
}

void data_file_reader::close() {
  // Nothing was written, so a failed close loses nothing.
  static_cast<void>(file_.close());
}

numbering_outcome next_number() {
  data_file_reader reader;
  switch (reader.open(kDataFileName)) {
    case platform::open_status::missing:
      return {numbering_status::numbered, 1};
    case platform::open_status::failed:
      return {numbering_status::unreadable};
    case platform::open_status::opened:
      break;
  }
  std::uint32_t largest = 0;
  for (;;) {
    const read_result result = reader.read_material();
    switch (result.status) {
      case read_status::record:
        largest = std::max(largest, result.record->get_number());
        continue;
      case read_status::end:
        if (largest == kLargestValue) return {numbering_status::exhausted};
        return {numbering_status::numbered, largest + 1};
      case read_status::damaged:
        return {numbering_status::damaged, 0, result.line};
      case read_status::unreadable:
        return {numbering_status::unreadable};
    }
  }
}

append_status append_to_store(const material& record) {
  platform::file data;
  bool created = false;
  if (platform::file::open_for_appending(kDataFileName, &data, &created) !=
      platform::open_status::opened) {
    return append_status::not_writable;
  }
  // A data.txt that this call created is removed again on failure.
  auto fail = [&]() {
    if (data.is_open()) static_cast<void>(data.close());
    if (created) static_cast<void>(platform::remove_file(kDataFileName));
    return append_status::not_writable;
  };
  std::uint64_t size = 0;
  if (!data.size(&size)) return fail();
  std::string text;
  if (size > 0) {
    char last = 0;
    if (!data.read_byte_at(size - 1, &last)) return fail();
    if (last != '\n') text.push_back('\n');
  }
  record.append_store_text(&text);
  if (!data.write_all(text.data(), text.size()) || !data.sync()) {
    // Cut away what part of the record reached the file.
    if (data.truncate(size)) static_cast<void>(data.sync());
    return fail();
  }
  if (!data.close()) {
    // The record was synced, but the system reports that the file may not
    // hold it whole: take it out again rather than leave it in doubt.
    platform::file again;
    bool made = false;
    if (platform::file::open_for_appending(kDataFileName, &again, &made) ==
            platform::open_status::opened &&
        again.truncate(size)) {
      static_cast<void>(again.sync());
    }
    return fail();
  }
  // A data.txt created just now needs its name made durable too; the record
  // is in the file whether or not that succeeds.
  if (created) static_cast<void>(platform::sync_current_folder());
  return append_status::appended;
}

}  // namespace pol
