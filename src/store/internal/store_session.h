// One store operation's hold on the store: the locks, the one open of
// data.txt, what that open read, and the deadline of the wait for other
// copies. A change (the add, the pass) asks it one question right before it
// commits: is data.txt still the file read, unchanged, with one name, under
// this session's lock. A change runs its checks in this order:
//
//   step                     check                          failure
//   the lock not free        data.txt may be written        data_read_only
//   the lock                 data.txt.lock locked, a plain  data_in_use,
//                            file, not data.txt itself      lock_unusable
//   the open of data.txt     a plain file, not a link, one  data_linked,
//                            name, this user may write it   data_read_only,
//                                                           data_unreadable
//   (Windows) no other       not kept open for writing by   data_in_use
//   program writing it       another program, within the
//                            wait
//   data.txt's own lock      taken within the wait          data_in_use
//   an add to no data.txt    the lock still on its file;    data_in_use
//                            the name still free
//   before the commit        the lock still on its file     data_in_use
//   (the add's write, the    data.txt names the file read   data_replaced
//   pass's move)             that file has one name         data_linked
//                            its size, modification and     data_edited
//                            status-change times unchanged
//   after the add's write    data.txt names the file        data_replaced
//                            written
//
// Only the store's own sources and their tests reach this header.
#ifndef POL_STOCK_STORE_INTERNAL_STORE_SESSION_H_
#define POL_STOCK_STORE_INTERNAL_STORE_SESSION_H_

#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/files.h"
#include "platform/lock.h"
#include "store/failure.h"
#include "store/internal/file_names.h"

namespace pol {

// How long a command waits for a lock that another copy holds; a pass over
// a million records takes well under a second.
inline constexpr std::chrono::seconds kLockWait{10};

// What a change does to data.txt.
enum class change_kind {
  add,   // appends to it, creating it when it is missing
  pass,  // reads it and replaces it whole
};

class store_session {
 public:
  store_session() = default;
  store_session(const store_session&) = delete;
  store_session& operator=(const store_session&) = delete;

  // Begins a change: takes the store's exclusive lock, waiting up to
  // kLockWait while another copy holds it, opens data.txt for `kind` and
  // takes the lock on data.txt itself within the same wait, and notes what
  // the open found. Gives nothing when the change may read and go on, with
  // data.txt open (has_data()) or missing; otherwise the failure of the
  // table above, with nothing held. When the lock is not free at once, a
  // data.txt that this user may not write is refused before the wait. Makes
  // data.txt.lock when it is missing, and touches nothing else.
  [[nodiscard]] std::optional<store_failure> begin_change(change_kind kind);

  // Begins a list: opens data.txt, through a link too, under the store's
  // shared lock and data.txt's own, and fixes what the list reads (its
  // state and the end of its data); both locks are let go of before this
  // returns. Where data.txt.lock does not exist, no change has begun (each
  // makes it before it touches data.txt): data.txt is opened without the
  // lock, and opened again under it when the lock file has appeared by
  // then. Where the lock file cannot be used, no change runs, and data.txt
  // is opened without it. Gives nothing when data.txt is open or missing;
  // data_in_use when another copy kept either lock for the whole wait;
  // data_unreadable when data.txt is no plain file or cannot be opened or
  // told. Never makes the lock file, and writes nothing.
  [[nodiscard]] std::optional<store_failure> begin_list();

  // Begins an add: begin_change(change_kind::add), then create_data() where
  // data.txt is missing. Gives nothing with data.txt open, or the failure of
  // either.
  [[nodiscard]] std::optional<store_failure> begin_add();

  // For an add that found no data.txt: makes it, empty, under the lock, and
  // notes it as read. Gives data_in_use, making nothing, when the lock is
  // no longer on its file or another file took the name meanwhile (a copy
  // that lost the lock file made it); data_unwritable when it cannot be
  // made.
  [[nodiscard]] std::optional<store_failure> create_data();

  // True while data.txt is open: it existed, or create_data made it.
  bool has_data() const { return data_.is_open(); }
  // True when create_data made data.txt.
  bool created_data() const { return created_; }

  // data.txt as opened, read from its start; a pass hands it over to the
  // move, and the questions below go on by name.
  platform::file& data() { return data_; }
  // What data.txt's metadata said when it was opened under the locks.
  const platform::file_state& as_read() const { return as_read_; }
  // Where its data end: its size less a last byte 0x1A (the end-of-file
  // mark that old DOS editors and `copy /a` leave), and whether it has one.
  std::uint64_t data_length() const { return data_length_; }
  bool ends_in_mark() const { return marked_; }

  // The question right before a commit: gives nothing while this session's
  // lock is still on the file named data.txt.lock and the name data.txt
  // still stands for the file read, with one name, its size, modification
  // and status-change times as noted; otherwise data_in_use, data_replaced
  // (the name is gone or stands for another file), data_linked or
  // data_edited, in that order; data_unwritable (an add) or
  // data_not_replaced (a pass) when the system cannot tell what data.txt
  // is. Reads and changes nothing.
  [[nodiscard]] std::optional<store_failure> commit_refusal();

  // The part of commit_refusal that asks only whether the name data.txt
  // still stands for the file read (or made): nothing when it does, with
  // what the name stands for in `*named` when given; data_replaced when it
  // is gone or stands for another file; data_unwritable or
  // data_not_replaced when the system cannot tell.
  [[nodiscard]] std::optional<store_failure> name_refusal(
      platform::file_state* named = nullptr);

  // True while this session's lock is still on the file named
  // data.txt.lock: for a change that touches temp.txt without data.txt,
  // whose own lock would otherwise keep out a copy that lost the lock file.
  [[nodiscard]] bool holds_lock() { return lock_.is_on(kLockFileName); }

  // When the wait that begin_change started ends, kLockWait after it
  // began: the longest that the change may wait for other copies in all.
  std::chrono::steady_clock::time_point wait_ends() const { return wait_ends_; }

 private:
  // Opens data.txt for `kind` under the lock and takes its own lock.
  std::optional<store_failure> open_for_change(change_kind kind);
  // Notes the state and the end of the data of the file just opened.
  std::optional<store_failure> note_as_read();
  // Opens data.txt for the list under its shared lock, and notes it.
  std::optional<store_failure> open_for_list();

  platform::store_lock lock_;
  platform::file data_;
  platform::file_state as_read_;
  std::uint64_t data_length_ = 0;
  bool marked_ = false;
  bool created_ = false;
  change_kind kind_ = change_kind::pass;
  std::chrono::steady_clock::time_point wait_ends_{};
};

}  // namespace pol

#endif  // POL_STOCK_STORE_INTERNAL_STORE_SESSION_H_
