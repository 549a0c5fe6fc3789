#include "store/rewrite.h"

#include <string>

#include "platform/files.h"
#include "store/store.h"

namespace pol {
namespace {

// Written text is handed to temp.txt in pieces of about this size.
constexpr std::size_t kWriteChunk = 256 * 1024;

// temp.txt while a pass builds it. Unless commit() has run, the file is
// emptied when the writer goes away, so that no partial copy is left.
class temp_writer {
 public:
  temp_writer() = default;
  temp_writer(const temp_writer&) = delete;
  temp_writer& operator=(const temp_writer&) = delete;
  ~temp_writer() {
    if (opened_ && !done_) abandon_rewrite();
  }

  // Opens temp.txt emptied, whatever it held before.
  bool open() {
    opened_ = platform::file::open_emptied(kTempFileName, &file_) ==
              platform::open_status::opened;
    return opened_;
  }

  bool add(const material& record) {
    record.append_store_text(&pending_);
    return pending_.size() < kWriteChunk || flush();
  }

  // Writes what is pending, syncs and closes the file. On failure the file
  // is emptied.
  bool finish() {
    if (flush() && file_.sync() && file_.close()) {
      done_ = true;
      return true;
    }
    abandon_rewrite();
    return false;
  }

  // Empties temp.txt and closes it. The records written so far are gone.
  void abandon_rewrite() {
    done_ = true;
    pending_.clear();
    if (file_.is_open()) {
      static_cast<void>(file_.truncate(0));
      static_cast<void>(file_.close());
    } else {
      empty_temp_file();
    }
  }

  static void empty_temp_file() {
    platform::file temp;
    if (platform::file::open_emptied(kTempFileName, &temp) ==
        platform::open_status::opened) {
      static_cast<void>(temp.close());
    }
  }

 private:
  bool flush() {
    const bool written = file_.write_all(pending_.data(), pending_.size());
    pending_.clear();
    return written;
  }

  platform::file file_;
  std::string pending_;
  bool opened_ = false;
  bool done_ = false;
};

}  // namespace

rewrite_result rewrite_store(const rewrite_step& step) {
  data_file_reader data;
  const platform::open_status data_opened = data.open(kDataFileName);
  temp_writer temp;
  const bool temp_opened = temp.open();
  if (data_opened == platform::open_status::missing) {
    return {rewrite_outcome::data_missing};
  }
  if (data_opened == platform::open_status::failed) {
    return {rewrite_outcome::data_unreadable};
  }
  if (!temp_opened) return {rewrite_outcome::temp_unwritable};

  for (;;) {
    read_result result = data.read_material();
    if (result.status == read_status::end) break;
    switch (result.status) {
      case read_status::damaged:
        return {rewrite_outcome::data_damaged, result.line};
      case read_status::unreadable:
        return {rewrite_outcome::data_unreadable};
      default:
        break;
    }
    material& record = *result.record;
    switch (step(record)) {
      case rewrite_action::write_record:
        if (!temp.add(record)) return {rewrite_outcome::temp_unwritable};
        break;
      case rewrite_action::drop_record:
        break;
      case rewrite_action::abandon_pass:
        return {rewrite_outcome::abandoned};
    }
  }
  data.close();
  if (!temp.finish()) return {rewrite_outcome::temp_unwritable};
  if (!platform::replace_file(kTempFileName, kDataFileName)) {
    temp_writer::empty_temp_file();
    return {rewrite_outcome::replace_failed};
  }
  // data.txt now holds the new copy; making the move itself durable is all
  // that is left, and its failure cannot undo the move.
  static_cast<void>(platform::sync_current_folder());
  return {rewrite_outcome::completed};
}

}  // namespace pol
