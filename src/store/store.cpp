#include "store/store.h"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "store/data_file.h"
#include "store/internal/list_line.h"
#include "store/internal/store_reader.h"

namespace pol {
namespace {

constexpr std::string_view kLineFeed = "\n";
constexpr std::string_view kCarriageReturnLineFeed = "\r\n";

// How many of data.txt's last bytes an append looks at for the file's own
// line breaks.
constexpr std::size_t kTailSize = 4096;

// The end-of-file mark of DOS text files: as the last byte of data.txt it
// ends the data, and is no part of it.
constexpr char kEndOfFileMark = '\x1A';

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

// The number for a new record, from the records of the open `data`.
numbering_outcome number_after_records_of(data_file_reader& data) {
  std::uint32_t largest = 0;
  const read_result& result = data.read_largest_number(&largest);
  if (result.status == read_status::failed) return {0, result.failure};
  if (largest == kLargestValue) {
    return {0, store_failure{failure_kind::numbers_exhausted}};
  }
  return {largest + 1};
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

numbering_outcome next_number() {
  // Numbering needs no names, and holds none; nor prices and volumes.
  data_file_reader data(reading_purpose::numbering());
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

namespace {

// Opens data.txt into `*data` for the list, and fixes what the list shows
// (see list_store). The shared lock is held only while data.txt is opened
// and the end of its data fixed (data_file_reader::open). data.txt is
// opened under its own lock (platform::data_file_lock, shared) too, which a
// change that lost the lock file may still hold. Where data.txt.lock does
// not exist, no change has begun (each makes it before it touches
// data.txt): data.txt is opened without the lock, and opened again under it
// when the lock file has appeared by then. Where the lock file cannot be
// used, no change runs, and data.txt is opened without it. Stores the
// open's outcome in `*opened`; gives data_in_use, with nothing open, when
// another copy kept either lock for the whole wait. Never makes the lock
// file, and writes nothing.
std::optional<store_failure> open_for_listing(data_file_reader* data,
                                              platform::open_status* opened) {
  platform::store_lock lock;
  const auto wait_ends = std::chrono::steady_clock::now() + kLockWait;
  // Every wait below ends when the first began its kLockWait, so that the
  // list waits no longer in all, whatever befalls the lock files meanwhile.
  const auto take_shared = [&lock, wait_ends] {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        wait_ends - std::chrono::steady_clock::now());
    return platform::store_lock::acquire(
        kLockFileName, platform::lock_mode::shared,
        std::max(left, std::chrono::milliseconds::zero()), &lock);
  };
  const store_failure in_use{failure_kind::data_in_use};
  // Opens data.txt under its own lock, which a change that lost the lock
  // file may still hold. False when that change kept it for the whole wait.
  const auto open_data = [&] {
    platform::data_file_lock data_lock;
    if (platform::data_file_lock::acquire(
            kDataFileName, platform::lock_mode::shared, wait_ends,
            &data_lock) == platform::lock_status::busy) {
      data->close();
      return false;
    }
    *opened = data->open(kDataFileName);
    return true;
  };
  platform::lock_status status = take_shared();
  if (status == platform::lock_status::busy || !open_data()) return in_use;
  if (status != platform::lock_status::missing) return std::nullopt;
  // A change that began since the lock file was found missing has made it
  // by now, and may have been writing while data.txt was opened.
  status = take_shared();
  switch (status) {
    case platform::lock_status::held:
      if (open_data()) return std::nullopt;
      return in_use;
    case platform::lock_status::busy:
      data->close();
      return in_use;
    case platform::lock_status::missing:
    case platform::lock_status::unavailable:
      return std::nullopt;
  }
  return std::nullopt;
}

// The list's lines are made in a buffer of this size and given out whole
// when it is full: room for any record that the reader checks whole, as
// those lie in its buffer.
constexpr std::size_t kListBufferSize = 2 * store_reader::kBufferSize;

// The lines of the list on their way to the sink: made in one large buffer,
// which goes out when it is full, or after each line when asked to.
class list_writer {
 public:
  list_writer(const display_form& form, bool each_line, list_sink& sink)
      : form_(form),
        each_line_(each_line),
        sink_(sink),
        lines_(new char[kListBufferSize + kListLineSlack]) {}
  list_writer(const list_writer&) = delete;
  list_writer& operator=(const list_writer&) = delete;

  // Adds the line of the record in `result`: from the digits and the name
  // as they stand in data.txt when the record is written as a pass writes
  // it, otherwise from its values.
  void add(const read_result& result) {
    const material& record = *result.record;
    const written_form& written = result.written;
    if (!written.text.empty()) {
      // The digits and the name lie in the record's text, which may be read
      // to its end.
      const char* const text_end = written.text.data() + written.text.size();
      const bool name_as_stored = form_.append_name == nullptr;
      add({form_.numero_sign, written.number_digits,
           name_as_stored ? written.name
                          : shown_name(written.name, form_, &shown_),
           record.is_fuel(), written.price_digits, written.volume_digits,
           text_end, name_as_stored ? text_end : nullptr});
    } else {
      const record_digits digits(record);
      add({form_.numero_sign, digits.number(),
           shown_name(record.name(), form_, &shown_), record.is_fuel(),
           digits.price(), digits.volume(), digits.readable_end()});
    }
    if (each_line_) flush();
  }

  // Gives the sink what the buffer holds.
  void flush() {
    if (filled_ == 0) return;
    sink_.take(std::string_view(lines_.get(), filled_));
    filled_ = 0;
  }

 private:
  // Writes `line` into the buffer, in place where it is known to fit
  // without being measured, as most lines are.
  [[gnu::always_inline]] void add(const list_line& line) {
    char* const start = lines_.get();
    if (kListBufferSize - filled_ >= list_line::kMostBesideSignAndName +
                                         line.numero_sign.size() +
                                         line.name.size()) [[likely]] {
      filled_ = static_cast<std::size_t>(line.write(start + filled_) - start);
      return;
    }
    add_measured(line);
  }

  // Writes `line`, which may not fit in what is left of the buffer.
  [[gnu::noinline]] void add_measured(const list_line& line) {
    char* const start = lines_.get();
    const std::size_t size = line.size();
    if (kListBufferSize - filled_ < size) flush();
    if (size <= kListBufferSize) {
      filled_ = static_cast<std::size_t>(line.write(start + filled_) - start);
      return;
    }
    // A name too long for the buffer goes from where it stands, not copied.
    filled_ = static_cast<std::size_t>(line.write_head(start) - start);
    flush();
    sink_.take(line.name);
    filled_ = static_cast<std::size_t>(line.write_tail(start) - start);
  }

  const display_form& form_;
  const bool each_line_;
  list_sink& sink_;
  // kListBufferSize bytes of lines, and the slack that writing them needs.
  std::unique_ptr<char[]> lines_;
  std::size_t filled_ = 0;
  // The name as shown, when the form converts it.
  std::string shown_;
};

}  // namespace

std::optional<store_failure> list_store(const display_form& form,
                                        bool each_line, list_sink& sink) {
  // The list takes the names of written records from where they stand.
  data_file_reader data(reading_purpose::list());
  platform::open_status opened = platform::open_status::missing;
  if (const std::optional<store_failure> in_use =
          open_for_listing(&data, &opened)) {
    return in_use;
  }
  switch (opened) {
    case platform::open_status::missing:
      return std::nullopt;
    case platform::open_status::failed:
      return store_failure{failure_kind::data_unreadable};
    case platform::open_status::opened:
      break;
  }
  list_writer lines(form, each_line, sink);
  for (;;) {
    const read_result& result = data.read_material();
    if (result.status == read_status::record) {
      lines.add(result);
      continue;
    }
    lines.flush();
    data.close();
    if (result.status == read_status::failed) return result.failure;
    return std::nullopt;
  }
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
  const numbering_outcome numbering = number_after_records_of(data);
  if (numbering.failure) {
    data.close();
    return numbering.failure;
  }
  const auto record = std::make_unique<material>(
      numbering.number, std::move(name), is_fuel, price, 0);
  return append_to_store(*record, data.file(), created, &lock);
}

}  // namespace pol
