#include "store/rewrite.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/process.h"
#include "store/data_file.h"
#include "store/format.h"

namespace pol {
namespace {

// Written text is handed to temp.txt in pieces of about this size.
constexpr std::size_t kWriteChunk = std::size_t{256} * 1024;
// The write-back of temp.txt is started every time this much more was
// written.
constexpr std::uint64_t kWriteBackChunk = std::uint64_t{4} * 1024 * 1024;

// How long a pass waits between two tries of a move that another program
// keeps from being made (see platform::replace_status::in_use).
constexpr std::chrono::milliseconds kMoveRetryPause{10};

// temp.txt while a pass builds it, under the pass's lock. Unless it was
// moved over data.txt, the file is emptied, or removed, when the writer goes
// away, so that no partial copy is left; but only while the lock is kept: a
// copy that has lost the lock leaves temp.txt alone, since it may be the
// new holder's.
class temp_writer {
 public:
  explicit temp_writer(const change_lock& lock) : lock_(lock) {
    pending_.reserve(2 * kWriteChunk);
  }
  temp_writer(const temp_writer&) = delete;
  temp_writer& operator=(const temp_writer&) = delete;
  ~temp_writer() {
    if (opened_ && !done_) abandon_rewrite();
  }

  // Creates temp.txt anew, whatever stood under that name before, as long
  // as the lock is kept: a stale temp.txt is removed under the lock only.
  bool open() {
    opened_ =
        lock_.is_kept() && platform::file::open_new(kTempFileName, &file_) ==
                               platform::open_status::opened;
    return opened_;
  }

  // Gives the new file the access permissions, and where it may the owner
  // and group, of the data file it replaces.
  bool take_owner_and_permissions_of(platform::file& data) {
    return file_.take_owner_and_permissions_of(data);
  }

  // Adds the bytes of a record as they stood in data.txt.
  bool add_as_read(std::string_view text) {
    pending_.append(text);
    return pending_.size() < kWriteChunk || flush();
  }

  // Adds `record` in the form the store writes.
  bool add(const material& record) {
    const std::string_view line_break = platform::text_line_break();
    if (record.name().size() < kWriteChunk) {
      record.append_store_text(&pending_, line_break);
      return pending_.size() < kWriteChunk || flush();
    }
    // A long name is written from where it stands, not copied.
    std::string text;
    append_record_text(record.get_number(), record.is_fuel(), record.price(),
                       record.volume(), std::string_view(), line_break, &text);
    const std::size_t name_at = text.find(line_break) + line_break.size();
    pending_.append(text, 0, name_at);
    if (!flush() ||
        !file_.write_all(record.name().data(), record.name().size())) {
      return false;
    }
    written_ += record.name().size();
    pending_.append(text, name_at);
    return true;
  }

  // Writes what is pending and syncs the file. On failure the file is
  // emptied or removed.
  bool finish() {
    if (flush() && file_.sync()) return true;
    abandon_rewrite();
    return false;
  }

  // True while the name temp.txt still stands for the file written here.
  bool is_named() { return file_.is_named(kTempFileName); }

  // Closes the finished file. On failure the file is emptied or removed.
  bool close() {
    if (file_.close()) return true;
    abandon_rewrite();
    return false;
  }

  // Takes the closed file away, after a move that was not made.
  void remove() {
    done_ = true;
    remove_temp_file();
  }

  // Leaves temp.txt as it is: moved over data.txt, or no longer this
  // pass's own.
  void leave() { done_ = true; }

  // Empties temp.txt and closes it: the records written so far are gone.
  // When the file is no longer open, it is removed instead.
  void abandon_rewrite() {
    done_ = true;
    pending_.clear();
    if (!lock_.is_kept()) {
      // Not this copy's to touch any more.
      static_cast<void>(file_.close());
      return;
    }
    if (file_.is_open()) {
      if (file_.truncate(0)) {
        static_cast<void>(file_.close());
        return;
      }
      static_cast<void>(file_.close());
    }
    remove_temp_file();
  }

  // Closes and removes temp.txt, when the pass needs no copy after all.
  void discard() {
    done_ = true;
    pending_.clear();
    if (file_.is_open()) static_cast<void>(file_.close());
    remove_temp_file();
  }

 private:
  bool flush() {
    const bool written = file_.write_all(pending_.data(), pending_.size());
    written_ += pending_.size();
    pending_.clear();
    // What is written goes to the device while the pass goes on, so that
    // the sync at its end has little left to wait for.
    if (written && written_ - written_back_ >= kWriteBackChunk) {
      file_.start_write_back(written_back_, written_ - written_back_);
      written_back_ = written_;
    }
    return written;
  }

  void remove_temp_file() {
    if (lock_.is_kept()) {
      static_cast<void>(platform::remove_file(kTempFileName));
    }
  }

  const change_lock& lock_;
  platform::file file_;
  std::string pending_;
  std::uint64_t written_ = 0;       // bytes handed to the file
  std::uint64_t written_back_ = 0;  // bytes whose write-back was started
  bool opened_ = false;
  bool done_ = false;
};

rewrite_result failed(failure_kind kind) {
  return {rewrite_outcome::failed, 0, store_failure{kind}};
}

}  // namespace

rewrite_result rewrite_store(const rewrite_step& step) {
  // Decided before the lock is asked for, so that it comes at once: a
  // data.txt that this user may not write is not replaced either.
  if (data_file_is_read_only()) return failed(failure_kind::data_read_only);
  // Held until the move and every clean-up of temp.txt are done: the lock
  // outlives the files below.
  change_lock lock;
  if (const std::optional<store_failure> not_held = lock.take()) {
    return {rewrite_outcome::failed, 0, *not_held};
  }
  data_file_reader data;
  const platform::open_status data_opened = data.open(kDataFileName);
  // Another data.txt may have come in meanwhile.
  if (data_opened == platform::open_status::opened &&
      data.file().is_read_only()) {
    return failed(failure_kind::data_read_only);
  }
  // When data.txt is only a link to temp.txt, making temp.txt anew would let
  // go of the one name that the records have.
  if (data_opened == platform::open_status::opened &&
      data.file().is_named(kTempFileName) &&
      !data.file().is_named(kDataFileName)) {
    return failed(failure_kind::temp_unwritable);
  }
  temp_writer temp(lock);
  const bool temp_opened = temp.open();
  if (data_opened == platform::open_status::missing) {
    return {rewrite_outcome::data_missing};
  }
  if (data_opened == platform::open_status::failed) {
    return failed(failure_kind::data_unreadable);
  }
  if (!temp_opened) {
    return failed(lock.is_kept() ? failure_kind::temp_unwritable
                                 : failure_kind::data_in_use);
  }
  if (!temp.take_owner_and_permissions_of(data.file())) {
    return failed(failure_kind::temp_unwritable);
  }

  std::uint64_t matched = 0;
  for (;;) {
    read_result result = data.read_material();
    if (result.status == read_status::end) break;
    if (result.status == read_status::failed) {
      return {rewrite_outcome::failed, 0, result.failure};
    }
    material& record = *result.record;
    const rewrite_action action = step(record);
    if (action == rewrite_action::abandon_pass) {
      return {rewrite_outcome::abandoned};
    }
    if (action != rewrite_action::keep_record) ++matched;
    // A kept record that stands as the store writes it is copied as it is.
    const bool written =
        action == rewrite_action::drop_record ||
        (action == rewrite_action::keep_record && !result.written.text.empty()
             ? temp.add_as_read(result.written.text)
             : temp.add(record));
    if (!written) return failed(failure_kind::temp_unwritable);
  }
  data.close();
  // A pass that took no record changes nothing: data.txt stays the file it
  // was, byte for byte.
  if (matched == 0) {
    temp.discard();
    return {rewrite_outcome::completed, 0};
  }
  if (!temp.finish()) return failed(failure_kind::temp_unwritable);
  // A copy that has taken the lock over has made temp.txt anew for its own
  // pass.
  const bool still_ours = temp.is_named();
  if (!temp.close()) return failed(failure_kind::temp_unwritable);
  for (;;) {
    // Made sure of right before the move, each time it is tried.
    if (!still_ours || !lock.is_kept()) {
      temp.leave();
      return failed(failure_kind::data_in_use);
    }
    switch (platform::replace_file(kTempFileName, kDataFileName)) {
      case platform::replace_status::replaced:
        temp.leave();
        // data.txt now holds the new copy; making the move itself durable
        // is all that is left, and its failure cannot undo the move. The
        // lock is held until then.
        static_cast<void>(platform::sync_current_folder());
        return {rewrite_outcome::completed, matched};
      case platform::replace_status::failed:
        temp.remove();
        return failed(failure_kind::data_not_replaced);
      case platform::replace_status::in_use:
        // A list of another copy still reads the old data.txt.
        if (std::chrono::steady_clock::now() >= lock.wait_ends()) {
          temp.remove();
          return failed(failure_kind::data_in_use);
        }
        platform::pause(kMoveRetryPause);
        break;
    }
  }
}

}  // namespace pol
