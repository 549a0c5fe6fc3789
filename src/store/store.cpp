#include "store/store.h"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace pol {
namespace {

constexpr std::string_view kLineFeed = "\n";
constexpr std::string_view kCarriageReturnLineFeed = "\r\n";

// How many of data.txt's last bytes an append looks at for the file's own
// line breaks.
constexpr std::size_t kTailSize = 4096;

// What an append writes: first `completion`, which ends the file's last line
// when it is not ended, then the record with `line_break` after each line.
struct append_style {
  std::string_view completion;
  std::string_view line_break;
};

// The style of the last line break among the bytes `tail` (the end of the
// file, with `before` the byte in front of it, or 0 at the file's start), or
// the system's own when there is none.
append_style style_of(std::string_view tail, char before) {
  if (!tail.empty() && tail.back() == '\r') {
    // A CR LF cut after its CR.
    return {kLineFeed, kCarriageReturnLineFeed};
  }
  const std::size_t last = tail.rfind('\n');
  std::string_view line_break = platform::text_line_break();
  if (last != std::string_view::npos) {
    const char ahead = last > 0 ? tail[last - 1] : before;
    line_break = ahead == '\r' ? kCarriageReturnLineFeed : kLineFeed;
  }
  const bool ended = last != std::string_view::npos && last + 1 == tail.size();
  return {ended ? std::string_view() : line_break, line_break};
}

// The number for a new record, from the records of the open `data`.
numbering_outcome number_after_records_of(data_file_reader& data) {
  std::uint32_t largest = 0;
  for (;;) {
    const read_result result = data.read_material();
    switch (result.status) {
      case read_status::record:
        largest = std::max(largest, result.record->get_number());
        continue;
      case read_status::end:
        if (largest == kLargestValue) {
          return {0, store_failure{failure_kind::numbers_exhausted}};
        }
        return {largest + 1};
      case read_status::failed:
        return {0, result.failure};
    }
  }
}

}  // namespace

std::optional<store_failure> lock_store(store_use use,
                                        platform::store_lock* lock) {
  const platform::lock_mode mode = use == store_use::changing
                                       ? platform::lock_mode::exclusive
                                       : platform::lock_mode::shared;
  switch (platform::store_lock::acquire(kLockFileName, mode, kLockWait, lock)) {
    case platform::lock_status::held:
    case platform::lock_status::unavailable:
      return std::nullopt;
    case platform::lock_status::busy:
      break;
  }
  return store_failure{failure_kind::data_in_use};
}

data_file_reader::data_file_reader(reading_mode mode)
    : source_(&file_), reader_(&source_, store_reader::kBufferSize, mode) {}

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
  // Numbering needs no names, and holds none.
  data_file_reader data(reading_mode{.names = false});
  switch (data.open(kDataFileName)) {
    case platform::open_status::missing:
      return {1};
    case platform::open_status::failed:
      return {0, store_failure{failure_kind::data_unreadable}};
    case platform::open_status::opened:
      break;
  }
  return number_after_records_of(data);
}

std::optional<store_failure> append_to_store(const material& record) {
  const store_failure unwritable{failure_kind::data_unwritable};
  platform::file data;
  bool created = false;
  if (platform::file::open_for_appending(kDataFileName, &data, &created) !=
      platform::open_status::opened) {
    return unwritable;
  }
  // A data.txt that this call created is removed again on failure. When
  // part of the record may still be in data.txt, the failure says so.
  auto fail = [&](bool record_cut_away = true) {
    if (data.is_open()) static_cast<void>(data.close());
    if (created && platform::remove_file(kDataFileName)) return unwritable;
    return record_cut_away ? unwritable
                           : store_failure{failure_kind::append_not_undone};
  };
  std::uint64_t size = 0;
  if (!data.size(&size)) return fail();
  // The record's lines end as the file's own do, so that a file written on
  // another system keeps one style.
  append_style style{std::string_view(), platform::text_line_break()};
  if (size > 0) {
    const std::uint64_t from = size - std::min<std::uint64_t>(size, kTailSize);
    char tail[kTailSize];
    std::size_t got = 0;
    if (!data.read_at(from, tail, static_cast<std::size_t>(size - from),
                      &got) ||
        got != size - from) {
      return fail();
    }
    char before = 0;
    if (from > 0 && !data.read_byte_at(from - 1, &before)) return fail();
    style = style_of(std::string_view(tail, got), before);
  }
  std::string text(style.completion);
  record.append_store_text(&text, style.line_break);
  if (!data.write_all(text.data(), text.size()) || !data.sync()) {
    // Cut away what part of the record reached the file.
    const bool cut_away = data.truncate(size);
    if (cut_away) static_cast<void>(data.sync());
    return fail(cut_away);
  }
  if (!data.close()) {
    // The record was synced, but the system reports that the file may not
    // hold it whole: take it out again rather than leave it in doubt.
    platform::file again;
    bool made = false;
    const bool cut_away =
        platform::file::open_for_appending(kDataFileName, &again, &made) ==
            platform::open_status::opened &&
        again.truncate(size);
    if (cut_away) static_cast<void>(again.sync());
    return fail(cut_away);
  }
  // A data.txt created just now needs its name made durable too; the record
  // is in the file whether or not that succeeds.
  if (created) static_cast<void>(platform::sync_current_folder());
  return std::nullopt;
}

std::optional<store_failure> add_to_store(std::string name, bool is_fuel,
                                          std::uint32_t price) {
  platform::store_lock lock;
  if (std::optional<store_failure> in_use =
          lock_store(store_use::changing, &lock)) {
    return in_use;
  }
  std::uint32_t number = 1;
  {
    data_file_reader data(reading_mode{.names = false});
    switch (data.open(kDataFileName)) {
      case platform::open_status::missing:
        break;
      case platform::open_status::failed:
        return store_failure{failure_kind::data_unreadable};
      case platform::open_status::opened: {
        if (data.file().is_read_only()) {
          return store_failure{failure_kind::data_read_only};
        }
        const numbering_outcome numbering = number_after_records_of(data);
        if (numbering.failure) return numbering.failure;
        number = numbering.number;
        break;
      }
    }
  }
  const auto record =
      std::make_unique<material>(number, std::move(name), is_fuel, price, 0);
  return append_to_store(*record);
}

}  // namespace pol
