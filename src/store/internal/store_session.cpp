// One store operation's hold on the store (see store_session.h).
#include "store/internal/store_session.h"

#include <algorithm>

#include "platform/process.h"
#include "store/format.h"
#include "store/internal/file_names.h"

namespace pol {
namespace {

using platform::open_status;

// How long to wait between two opens of a data.txt that another program
// keeps open for writing (Windows).
constexpr std::chrono::milliseconds kInUseRetryPause{10};

// What is left of the wait that ends at `deadline`, none when it is over.
std::chrono::milliseconds left_of(
    std::chrono::steady_clock::time_point deadline) {
  return std::max(std::chrono::ceil<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now()),
                  std::chrono::milliseconds::zero());
}

platform::file::change_access access_for(change_kind kind) {
  return kind == change_kind::add ? platform::file::change_access::appending
                                  : platform::file::change_access::reading;
}

// Why a change of `kind` may not go on with data.txt, opened for it with
// `opened` (the file in `data` when it is open); nothing when it may.
std::optional<store_failure> refusal_of(change_kind kind, open_status opened,
                                        platform::file& data) {
  switch (opened) {
    case open_status::opened:
      if (data.is_read_only()) {
        return store_failure{failure_kind::data_read_only};
      }
      return std::nullopt;
    case open_status::missing:
      return std::nullopt;
    case open_status::link: {
      // What the link names is told as read-only as it would be under its
      // own name.
      platform::file named;
      return store_failure{platform::file::open_for_reading(
                               kDataFileName, &named) == open_status::opened &&
                                   named.is_read_only()
                               ? failure_kind::data_read_only
                               : failure_kind::data_linked};
    }
    case open_status::read_only_fs:
      return store_failure{failure_kind::data_read_only};
    case open_status::in_use:
      return store_failure{failure_kind::data_in_use};
    // Denied even for reading, or, for an add, for writing as well as the
    // permissions allow (platform::file::open_for_change).
    case open_status::denied:
      return store_failure{kind == change_kind::add
                               ? failure_kind::data_unwritable
                               : failure_kind::data_unreadable};
    case open_status::not_regular:
    case open_status::exists:
    case open_status::failed:
      break;
  }
  return store_failure{failure_kind::data_unreadable};
}

}  // namespace

std::optional<store_failure> store_session::begin_change(change_kind kind) {
  kind_ = kind;
  wait_ends_ = std::chrono::steady_clock::now() + kLockWait;
  platform::lock_status status = platform::store_lock::acquire(
      kLockFileName, platform::lock_mode::exclusive,
      std::chrono::milliseconds::zero(), &lock_);
  if (status != platform::lock_status::held) {
    // Told at once, whoever holds the lock and whatever the lock file is:
    // a data.txt that this user may not write is not changed. The look is
    // let go of before the wait, so that it keeps no holder from its move.
    platform::file look;
    const open_status opened = platform::file::open_for_change(
        kDataFileName, platform::file::change_access::looking, &look);
    const std::optional<store_failure> refused = refusal_of(kind, opened, look);
    if (refused && refused->kind == failure_kind::data_read_only) {
      return refused;
    }
    static_cast<void>(look.close());
    if (status == platform::lock_status::busy) {
      status = platform::store_lock::acquire(kLockFileName,
                                             platform::lock_mode::exclusive,
                                             left_of(wait_ends_), &lock_);
    }
  }
  switch (status) {
    case platform::lock_status::held:
      break;
    case platform::lock_status::busy:
      return store_failure{failure_kind::data_in_use};
    case platform::lock_status::missing:
    case platform::lock_status::unavailable:
    case platform::lock_status::replaced:
      return store_failure{failure_kind::lock_unusable};
  }
  if (std::optional<store_failure> refused = open_for_change(kind)) {
    static_cast<void>(data_.close());
    lock_.release();
    return refused;
  }
  return std::nullopt;
}

std::optional<store_failure> store_session::open_for_change(change_kind kind) {
  for (;;) {
    const open_status opened = platform::file::open_for_change(
        kDataFileName, access_for(kind), &data_);
    // Kept open elsewhere so that it cannot be written (Windows): by this
    // very lock, where the lock file is data.txt under another name.
    if (opened == open_status::in_use) {
      platform::file_state lock_file;
      platform::file_identity named;
      if (lock_.state(&lock_file) &&
          platform::identity_of(kDataFileName, &named) &&
          named == lock_file.identity) {
        return store_failure{failure_kind::lock_unusable};
      }
      // Another program is writing it (an editor saving): waited for, as
      // another copy's lock is.
      if (std::chrono::steady_clock::now() < wait_ends_) {
        platform::pause(kInUseRetryPause);
        continue;
      }
    }
    if (std::optional<store_failure> refused =
            refusal_of(kind, opened, data_)) {
      return refused;
    }
    if (opened == open_status::missing) return std::nullopt;
    // A lock file that is data.txt itself, under another name, would make
    // the lock on data.txt below wait for this very lock.
    platform::file_state lock_file;
    platform::file_state data_file;
    if (!lock_.state(&lock_file) || !data_.state(&data_file)) {
      return store_failure{failure_kind::data_unreadable};
    }
    if (lock_file.identity == data_file.identity) {
      return store_failure{failure_kind::lock_unusable};
    }
    switch (platform::lock_data_file(
        data_, kDataFileName, platform::lock_mode::exclusive, wait_ends_)) {
      case platform::lock_status::held:
      // A data.txt that cannot be locked is one that no other copy locks
      // either: the lock file alone guards it.
      case platform::lock_status::unavailable:
        if (std::optional<store_failure> unread = note_as_read()) {
          return unread;
        }
        // Replacing a file with another name would split one store in two.
        if (as_read_.links > 1) {
          return store_failure{failure_kind::data_linked};
        }
        return std::nullopt;
      case platform::lock_status::replaced:
        // A copy that lost the lock file replaced it meanwhile: the change
        // is made to the file that has the name now.
        if (std::chrono::steady_clock::now() < wait_ends_) continue;
        [[fallthrough]];
      case platform::lock_status::busy:
      case platform::lock_status::missing:
        return store_failure{failure_kind::data_in_use};
    }
  }
}

std::optional<store_failure> store_session::begin_add() {
  if (std::optional<store_failure> refused = begin_change(change_kind::add)) {
    return refused;
  }
  return has_data() ? std::nullopt : create_data();
}

std::optional<store_failure> store_session::create_data() {
  const store_failure in_use{failure_kind::data_in_use};
  // Even making data.txt is a change.
  if (!lock_.is_on(kLockFileName)) return in_use;
  switch (platform::file::create_for_appending(kDataFileName, &data_)) {
    case open_status::opened:
      break;
    // Made since the lock was taken, by a copy that lost the lock file: it
    // is left to that copy.
    case open_status::exists:
      return in_use;
    default:
      return store_failure{failure_kind::data_unwritable};
  }
  created_ = true;
  // Locked at once, and left to a copy that lost the lock file and came to
  // it first.
  if (platform::lock_data_file(data_, kDataFileName,
                               platform::lock_mode::exclusive,
                               wait_ends_) != platform::lock_status::held) {
    static_cast<void>(data_.close());
    return in_use;
  }
  return note_as_read();
}

std::optional<store_failure> store_session::note_as_read() {
  const store_failure unreadable{failure_kind::data_unreadable};
  if (!data_.state(&as_read_)) return unreadable;
  char last = 0;
  if (as_read_.size > 0 && !data_.read_byte_at(as_read_.size - 1, &last)) {
    return unreadable;
  }
  marked_ = as_read_.size > 0 && last == kEndOfFileMark;
  data_length_ = marked_ ? as_read_.size - 1 : as_read_.size;
  return std::nullopt;
}

std::optional<store_failure> store_session::commit_refusal() {
  if (!lock_.is_on(kLockFileName)) {
    return store_failure{failure_kind::data_in_use};
  }
  platform::file_state named;
  if (std::optional<store_failure> refused = name_refusal(&named)) {
    return refused;
  }
  // A second name changes the status-change time too: told first.
  if (named.links > 1) return store_failure{failure_kind::data_linked};
  if (named.size != as_read_.size ||
      named.modified_ns != as_read_.modified_ns ||
      named.changed_ns != as_read_.changed_ns) {
    return store_failure{failure_kind::data_edited};
  }
  return std::nullopt;
}

std::optional<store_failure> store_session::name_refusal(
    platform::file_state* named) {
  platform::file_state now;
  if (named == nullptr) named = &now;
  switch (platform::state_of(kDataFileName, named)) {
    case platform::look_status::found:
      if (named->identity == as_read_.identity) return std::nullopt;
      break;
    // Renamed away or removed: the file read is no longer the store.
    case platform::look_status::missing:
      break;
    // Not known to be another file: the change cannot be made.
    case platform::look_status::failed:
      return store_failure{kind_ == change_kind::add
                               ? failure_kind::data_unwritable
                               : failure_kind::data_not_replaced};
  }
  return store_failure{failure_kind::data_replaced};
}

std::optional<store_failure> store_session::begin_list() {
  wait_ends_ = std::chrono::steady_clock::now() + kLockWait;
  const store_failure in_use{failure_kind::data_in_use};
  // Every wait below ends when the first began its kLockWait, so that the
  // list waits no longer in all, whatever befalls the lock files meanwhile.
  const auto take_shared = [this] {
    return platform::store_lock::acquire(kLockFileName,
                                         platform::lock_mode::shared,
                                         left_of(wait_ends_), &lock_);
  };
  platform::lock_status status = take_shared();
  if (status == platform::lock_status::busy) return in_use;
  std::optional<store_failure> refused = open_for_list();
  if (!refused && status == platform::lock_status::missing) {
    // A change that began since the lock file was found missing has made it
    // by now, and may have been writing while data.txt was opened.
    status = take_shared();
    if (status == platform::lock_status::busy) {
      refused = in_use;
    } else if (status == platform::lock_status::held) {
      refused = open_for_list();
    }
  }
  lock_.release();
  if (refused) static_cast<void>(data_.close());
  return refused;
}

std::optional<store_failure> store_session::open_for_list() {
  const store_failure unreadable{failure_kind::data_unreadable};
  for (;;) {
    // A data.txt that is a link is never changed (a change refuses it), so
    // it needs no lock of its own.
    const open_status plain = platform::file::open_for_reading(
        kDataFileName, &data_, /*through_links=*/false);
    if (plain == open_status::link) {
      switch (platform::file::open_for_reading(kDataFileName, &data_)) {
        case open_status::opened:
          break;
        case open_status::missing:
          return std::nullopt;
        default:
          return unreadable;
      }
      return note_as_read();
    }
    switch (plain) {
      case open_status::opened:
        break;
      case open_status::missing:
        return std::nullopt;
      default:
        return unreadable;
    }
    // Waited for while a change that lost the lock file still holds it.
    switch (platform::lock_data_file(data_, kDataFileName,
                                     platform::lock_mode::shared, wait_ends_)) {
      case platform::lock_status::held:
      case platform::lock_status::unavailable:
        break;
      case platform::lock_status::replaced:
        if (std::chrono::steady_clock::now() < wait_ends_) continue;
        [[fallthrough]];
      case platform::lock_status::busy:
      case platform::lock_status::missing:
        return store_failure{failure_kind::data_in_use};
    }
    std::optional<store_failure> refused = note_as_read();
    data_.unlock();
    return refused;
  }
}

}  // namespace pol
