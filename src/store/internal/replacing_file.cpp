#include "store/internal/replacing_file.h"

#include <utility>

#include "platform/process.h"
#include "store/internal/file_names.h"

namespace pol {
namespace {

// The write-back of the temp file is started every time this much more was
// written, so that the sync at the end has little left to wait for.
constexpr std::uint64_t kWriteBackChunk = std::uint64_t{4} * 1024 * 1024;

// Where the move keeps a file that came to the target's name and cannot
// have it back.
constexpr platform::kept_names kKeptNames{kKeptFileStem, kKeptFileExtension};

// How long to wait between two tries of a move that another program keeps
// from being made (see platform::replace_status::in_use).
constexpr std::chrono::milliseconds kMoveRetryPause{10};

}  // namespace

file_replacement::file_replacement(const char* target, const char* temp,
                                   std::function<bool()> may_change)
    : target_(target), temp_(temp), may_change_(std::move(may_change)) {}

file_replacement::~file_replacement() {
  if (created_ && !done_) abandon();
}

std::optional<replacement_failure> file_replacement::create() {
  if (platform::file::open_new(temp_, &file_) !=
      platform::open_status::opened) {
    return replacement_failure::temp_unwritable;
  }
  created_ = true;
  // Without its identity the file could not be told from another copy's:
  // it is removed now, while the name is surely its own.
  if (!file_.identity(&made_)) {
    static_cast<void>(file_.close());
    static_cast<void>(platform::remove_file(temp_));
    created_ = false;
    return replacement_failure::temp_unwritable;
  }
  // Every byte is written before it is read.
  buffer_ = std::make_unique_for_overwrite<char[]>(kGathered);
  return std::nullopt;
}

void file_replacement::replace_only(platform::file&& target,
                                    const platform::file_state& as_read) {
  replaced_ = as_read;
  replaced_file_ = std::move(target);
}

bool file_replacement::take_owner_and_permissions_of(platform::file& model) {
  return file_.take_owner_and_permissions_of(model);
}

bool file_replacement::write_through(std::string_view bytes) {
  if (!flush()) return false;
  if (bytes.size() >= kGathered) return write_out(bytes.data(), bytes.size());
  std::memcpy(buffer_.get(), bytes.data(), bytes.size());
  gathered_ = bytes.size();
  return true;
}

bool file_replacement::flush() {
  const std::size_t size = std::exchange(gathered_, 0);
  return size == 0 || write_out(buffer_.get(), size);
}

bool file_replacement::write_out(const char* data, std::size_t size) {
  if (!file_.write_all(data, size)) return false;
  written_ += size;
  if (written_ - written_back_ >= kWriteBackChunk) {
    file_.start_write_back(written_back_, written_ - written_back_);
    written_back_ = written_;
  }
  return true;
}

std::optional<replacement_failure> file_replacement::commit(
    std::chrono::steady_clock::time_point deadline) {
  if (!flush() || !file_.sync()) {
    abandon();
    return replacement_failure::temp_unwritable;
  }
  // Another copy that has taken the caller's lock over has made the temp
  // file anew for itself.
  const bool still_ours = names_temp_made();
  if (!file_.close()) {
    abandon();
    return replacement_failure::temp_unwritable;
  }
  for (;;) {
    // Made sure of right before the move, each time it is tried.
    if (!still_ours || !may_change_()) {
      done_ = true;
      remove_temp();
      return replacement_failure::not_allowed;
    }
    // The target is looked at by the move itself, right before it is made.
    const platform::replace_result moved = platform::replace_file(
        temp_, target_, replaced_ ? &*replaced_ : nullptr,
        replaced_file_.is_open() ? &replaced_file_ : nullptr, &kKeptNames);
    switch (moved.status) {
      case platform::replace_status::replaced:
        done_ = true;
        // The target holds the new bytes; making the move itself durable is
        // all that is left, and its failure cannot undo the move.
        static_cast<void>(platform::sync_current_folder());
        return std::nullopt;
      // The temp name no longer stands for the file written here: it is
      // kept, or another's.
      case platform::replace_status::kept_after_move:
      case platform::replace_status::kept_instead:
        done_ = true;
        kept_ = moved.kept;
        static_cast<void>(platform::sync_current_folder());
        return moved.status == platform::replace_status::kept_after_move
                   ? replacement_failure::kept_after_move
                   : replacement_failure::kept_instead;
      case platform::replace_status::target_changed:
        return given_up(replacement_failure::target_replaced);
      case platform::replace_status::target_edited:
        return given_up(replacement_failure::target_edited);
      case platform::replace_status::target_linked:
        return given_up(replacement_failure::target_linked);
      // A name that the system cannot tell about is not known to be another
      // file's.
      case platform::replace_status::failed:
        return given_up(replacement_failure::not_replaced);
      case platform::replace_status::in_use:
        if (std::chrono::steady_clock::now() >= deadline) {
          return given_up(replacement_failure::target_in_use);
        }
        platform::pause(kMoveRetryPause);
        break;
    }
  }
}

replacement_failure file_replacement::given_up(replacement_failure failure) {
  done_ = true;
  remove_temp();
  return failure;
}

void file_replacement::discard() {
  done_ = true;
  gathered_ = 0;
  if (file_.is_open()) static_cast<void>(file_.close());
  remove_temp();
}

void file_replacement::abandon() {
  done_ = true;
  gathered_ = 0;
  // Closed first: Windows removes no open file. Nothing written to it is
  // wanted any more, so a failed close loses nothing.
  static_cast<void>(file_.close());
  remove_temp();
}

void file_replacement::remove_temp() {
  // Another copy that took the caller's lock over may have made the name
  // anew for itself: only this file goes.
  if (created_ && names_temp_made()) {
    static_cast<void>(platform::remove_file(temp_));
  }
}

bool file_replacement::names_temp_made() const {
  platform::file_identity named;
  return platform::identity_of(temp_, &named) && named == made_;
}

}  // namespace pol
