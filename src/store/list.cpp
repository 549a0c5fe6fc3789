// The list: every record of data.txt as a list line, to the command's sink.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "store/internal/data_file.h"
#include "store/internal/file_names.h"
#include "store/internal/list_line.h"
#include "store/internal/store_reader.h"
#include "store/store.h"

namespace pol {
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
      // A name as stored lies in the record's text, which may be read to its
      // end.
      const bool name_as_stored = form_.append_name == nullptr;
      add(list_line::of_written(
          form_.numero_sign, written,
          name_as_stored ? written.name
                         : shown_name(written.name, form_, &shown_),
          name_as_stored ? written.text.data() + written.text.size()
                         : nullptr));
    } else {
      const record_digits digits(record);
      add(list_line::of_digits(form_.numero_sign, digits,
                               shown_name(record.name(), form_, &shown_)));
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

}  // namespace pol
