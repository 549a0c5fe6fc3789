// The store's lock protocol, the reader of data.txt and the append (see
// data_file.h).
#include "store/internal/data_file.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "store/format.h"

namespace pol {
namespace {

// How many of data.txt's last bytes an append looks at for the file's own
// line breaks.
constexpr std::size_t kTailSize = 4096;

// The length of the data in the open `data`, its size less a last byte that
// is the end-of-file mark; stores whether there is one in `*marked`. False
// when the size or the last byte cannot be read.
bool data_length(platform::file& data, std::uint64_t* length, bool* marked) {
  std::uint64_t size = 0;
  if (!data.size(&size)) return false;
  char last = 0;
  if (size > 0 && !data.read_byte_at(size - 1, &last)) return false;
  *marked = size > 0 && last == kEndOfFileMark;
  *length = *marked ? size - 1 : size;
  return true;
}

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

// True when the entry `path` is the file that data.txt names, through a
// link or not.
bool is_data_file(const char* path) {
  platform::file data;
  platform::file_identity named;
  platform::file_identity of_data;
  return platform::file::open_for_reading(kDataFileName, &data) ==
             platform::open_status::opened &&
         data.identity(&of_data) && platform::identity_of(path, &named) &&
         named == of_data;
}

// Whether the name data.txt still stands for the open `data`, as the
// system tells it.
enum class data_name { ours, replaced, unknown };
data_name what_data_name_is(platform::file& data) {
  platform::file_identity opened;
  platform::file_identity named;
  if (!data.identity(&opened) ||
      !platform::identity_of(kDataFileName, &named)) {
    return data_name::unknown;
  }
  return opened == named ? data_name::ours : data_name::replaced;
}

}  // namespace

std::optional<store_failure> change_lock::take() {
  wait_ends_ = std::chrono::steady_clock::now() + kLockWait;
  const store_failure in_use{failure_kind::data_in_use};
  switch (platform::store_lock::acquire(
      kLockFileName, platform::lock_mode::exclusive, kLockWait, &lock_)) {
    case platform::lock_status::held:
      break;
    case platform::lock_status::busy:
      return in_use;
    case platform::lock_status::missing:
    case platform::lock_status::unavailable:
      return store_failure{failure_kind::lock_unusable};
  }
  // A lock file that is data.txt itself, under another name, would make the
  // lock on data.txt below wait for this very lock.
  if (is_data_file(kLockFileName)) {
    lock_.release();
    return store_failure{failure_kind::lock_unusable};
  }
  switch (platform::data_file_lock::acquire(
      kDataFileName, platform::lock_mode::exclusive, wait_ends_, &data_lock_)) {
    case platform::lock_status::held:
    case platform::lock_status::unavailable:
      return std::nullopt;
    case platform::lock_status::missing:
      found_no_data_file_ = true;
      return std::nullopt;
    case platform::lock_status::busy:
      break;
  }
  lock_.release();
  return in_use;
}

bool change_lock::is_kept() const { return lock_.is_on(kLockFileName); }

bool data_file_is_read_only() {
  platform::file data;
  return platform::file::open_for_reading(kDataFileName, &data) ==
             platform::open_status::opened &&
         data.is_read_only();
}

std::optional<store_failure> refusal_of_data_file(platform::file& data) {
  if (data.is_read_only()) return store_failure{failure_kind::data_read_only};
  if (platform::is_symbolic_link(kDataFileName) || data.has_other_names()) {
    return store_failure{failure_kind::data_linked};
  }
  return std::nullopt;
}

data_file_reader::data_file_reader(reading_purpose purpose)
    : source_(&file_), reader_(&source_, purpose) {}

bool data_file_reader::file_source::read(char* buffer, std::size_t capacity,
                                         std::size_t* got) {
  const std::size_t asked =
      static_cast<std::size_t>(std::min<std::uint64_t>(capacity, left_));
  *got = 0;
  if (asked == 0) return true;
  if (!file_->read(buffer, asked, got)) return false;
  left_ -= *got;
  return true;
}

platform::open_status data_file_reader::open(const char* path) {
  return end_data(platform::file::open_for_reading(path, &file_));
}

platform::open_status data_file_reader::open_for_appending(const char* path,
                                                           bool* created) {
  return end_data(platform::file::open_for_appending(path, &file_, created));
}

platform::open_status data_file_reader::end_data(platform::open_status opened) {
  if (opened != platform::open_status::opened) return opened;
  std::uint64_t length = 0;
  bool marked = false;
  if (!data_length(file_, &length, &marked)) {
    close();
    return platform::open_status::failed;
  }
  source_.end_after(length);
  return opened;
}

const read_result& data_file_reader::read_material() {
  return reader_.read_material();
}

const read_result& data_file_reader::read_largest_number(
    std::uint32_t* largest) {
  return reader_.read_largest_number(largest);
}

void data_file_reader::close() {
  // Nothing was written, so a failed close loses nothing.
  static_cast<void>(file_.close());
}

std::optional<store_failure> append_to_store(const material& record,
                                             const change_lock* lock) {
  // Even making data.txt is a change.
  if (lock != nullptr && !lock->is_kept()) {
    return store_failure{failure_kind::data_in_use};
  }
  platform::file data;
  bool created = false;
  if (platform::file::open_for_appending(kDataFileName, &data, &created) !=
      platform::open_status::opened) {
    return store_failure{failure_kind::data_unwritable};
  }
  return append_to_store(record, data, created, lock);
}

std::optional<store_failure> append_to_store(const material& record,
                                             platform::file& data, bool created,
                                             const change_lock* lock) {
  const store_failure unwritable{failure_kind::data_unwritable};
  const store_failure lost{failure_kind::data_in_use};
  const auto kept = [lock] { return lock == nullptr || lock->is_kept(); };
  // A data.txt that appeared after the lock was taken is another copy's,
  // one that lost the lock file; it is left to that copy. One made just
  // now is locked at once, and left to such a copy that came to it first.
  platform::data_file_lock made_now;
  if (lock != nullptr && lock->found_no_data_file() &&
      (!created ||
       platform::data_file_lock::acquire(
           kDataFileName, platform::lock_mode::exclusive, lock->wait_ends(),
           &made_now) != platform::lock_status::held)) {
    static_cast<void>(data.close());
    return lost;
  }
  // A data.txt that this call created is removed again on failure, while
  // the name is still its own. When part of the record may still be in
  // data.txt, the failure says so.
  auto fail = [&](bool record_cut_away = true) {
    const bool still_named = data.is_open() && data.is_named(kDataFileName);
    if (data.is_open()) static_cast<void>(data.close());
    if (created && still_named && platform::remove_file(kDataFileName)) {
      return unwritable;
    }
    return record_cut_away ? unwritable
                           : store_failure{failure_kind::append_not_undone};
  };
  std::uint64_t length = 0;
  bool marked = false;
  if (!data_length(data, &length, &marked)) return fail();
  // The record's lines end as the file's own do, so that a file written on
  // another system keeps one style.
  append_style style{std::string_view(), platform::text_line_break()};
  if (length > 0) {
    const std::uint64_t from =
        length - std::min<std::uint64_t>(length, kTailSize);
    char tail[kTailSize];
    std::size_t got = 0;
    if (!data.read_at(from, tail, static_cast<std::size_t>(length - from),
                      &got) ||
        got != length - from) {
      return fail();
    }
    char before = 0;
    if (from > 0 && !data.read_byte_at(from - 1, &before)) return fail();
    style = style_of(std::string_view(tail, got), before);
  }
  std::string text(style.completion);
  record.append_store_text(&text, style.line_break);
  // Puts `file` back as it was: its data, and the mark behind them.
  const auto cut_back = [&](platform::file& file) {
    if (!file.truncate(length)) return false;
    // A mark that cannot be put back leaves the same records.
    if (marked) static_cast<void>(file.write_all(&kEndOfFileMark, 1));
    static_cast<void>(file.sync());
    return true;
  };
  // Made sure of last, right before data.txt changes. A copy that has taken
  // the lock over may have written to data.txt since it was opened here,
  // even made it: it is left as it is. So is a file that another has moved
  // over the name data.txt: the record's number was taken from the file
  // opened here.
  if (!kept()) {
    static_cast<void>(data.close());
    return lost;
  }
  // Gives why the record may not go to `data` now, if it may not.
  const auto not_ours = [&]() -> std::optional<store_failure> {
    switch (what_data_name_is(data)) {
      case data_name::ours:
        return std::nullopt;
      case data_name::replaced:
        return store_failure{failure_kind::data_replaced};
      case data_name::unknown:
        break;
    }
    return unwritable;
  };
  if (const std::optional<store_failure> refused = not_ours()) {
    static_cast<void>(data.close());
    return refused;
  }
  // The record takes the place of the mark.
  if (marked) {
    if (!data.truncate(length)) return fail();
    if (const std::optional<store_failure> refused = not_ours()) {
      static_cast<void>(cut_back(data));
      static_cast<void>(data.close());
      return refused;
    }
  }
  if (!data.write_all(text.data(), text.size()) || !data.sync()) {
    // Cut away what part of the record reached the file.
    return fail(cut_back(data));
  }
  if (!data.close()) {
    // The record was synced, but the system reports that the file may not
    // hold it whole: take it out again rather than leave it in doubt.
    platform::file again;
    bool made = false;
    const bool cut_away =
        platform::file::open_for_appending(kDataFileName, &again, &made) ==
            platform::open_status::opened &&
        !made && cut_back(again);
    if (made) static_cast<void>(platform::remove_file(kDataFileName));
    return fail(cut_away);
  }
  // A data.txt created just now needs its name made durable too; the record
  // is in the file whether or not that succeeds.
  if (created) static_cast<void>(platform::sync_current_folder());
  return std::nullopt;
}

}  // namespace pol
