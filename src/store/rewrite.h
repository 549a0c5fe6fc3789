// The rewrite pass: the one way in which records already in data.txt are
// changed or removed. The pass reads data.txt one record at a time, asks the
// caller's step what becomes of each, writes the records that the step keeps
// into temp.txt, and then moves temp.txt over data.txt in one step. data.txt
// is only ever replaced by a complete, synced copy of the file that the pass
// read: on every failure it is left exactly as it was, and temp.txt is
// removed.
#ifndef POL_STOCK_STORE_REWRITE_H_
#define POL_STOCK_STORE_REWRITE_H_

#include <cstdint>
#include <functional>
#include <optional>

#include "store/failure.h"
#include "store/material.h"

namespace pol {

enum class rewrite_action {
  keep_record,   // not a record the step is after: write it as it was read
  write_record,  // a record the step took: write it as the step left it
  drop_record,   // a record the step took: leave it out of the new file
  abandon_pass,  // stop at once; data.txt stays as it was
};

// Called once for each record of the pass's number, in file order, with the
// record just read, all its fields filled in; the step may change it before
// it answers.
using rewrite_step = std::function<rewrite_action(material&)>;

// What a pass that did not fail did.
struct rewrite_tally {
  // A step answered abandon_pass: the pass stopped there, and data.txt stays
  // as it was.
  bool abandoned = false;
  // How many records the step took (answered write_record or drop_record);
  // 0 for an abandoned pass.
  std::uint64_t matched = 0;
};

// Runs one pass over data.txt that gives `step` every record numbered
// `number`, however many there are, and keeps every other record as it was
// read, copied as it stands when it is in the form the store writes. Holds
// one record at a time. Gives nothing when the pass completed or was
// abandoned, with what it did in `*tally`; a missing data.txt is a store
// without records, whose pass completes with none taken. On failure it gives
// data_in_use (another copy kept the store locked, or took the lock over
// before the move), lock_unusable, data_read_only, data_linked,
// data_unreadable, data_damaged, record_too_large (memory cannot hold a
// record's name), temp_unwritable (temp.txt could not be made, written,
// synced or closed), data_replaced (another file was moved over data.txt
// before the move) or data_not_replaced, and leaves `*tally` as it was.
// A data.txt that this user may not write (file::is_read_only) gives
// data_read_only first, before the lock is asked for, and nothing is
// touched. Then the pass takes the store's exclusive lock (change_lock) and
// holds it from before it opens data.txt until data.txt is replaced, the
// move made durable and temp.txt cleaned up; when another copy keeps the
// lock for the whole wait it gives data_in_use, and lock_unusable when the
// lock cannot be held at all, and touches neither file. temp.txt is made
// anew for the pass, under the lock: whatever stood under that name before
// (a stale copy, a link) is removed first and never written to; when it
// cannot be removed, temp.txt cannot be made. A data.txt that is a
// symbolic link, or a file with another name as well, gives data_linked
// once it is opened under the lock (after a read-only one is refused), and
// nothing is written. Right before the move, and before each try of it,
// the pass makes sure that it still holds the lock and that temp.txt is
// still its own; when not, another copy has taken the lock over, and the
// pass gives data_in_use and leaves both files as they are. Then it makes
// sure that the name data.txt still stands for the file it read; when
// another file has been moved over the name, the pass gives data_replaced,
// leaves that file as it is and removes temp.txt. A move that the system
// refuses while another program has data.txt open (Windows, where a list
// reading it keeps it so) is tried again until the lock's wait ends, and then
// gives data_in_use. Only a completed pass changes data.txt, and only when the
// step took a record (`matched` above 0): the new data.txt keeps the access
// permissions of the old one, and its owner and group where the system allows
// it. When the step took none, data.txt stays the same file with the same bytes
// and temp.txt is removed. After any other outcome data.txt holds its earlier
// bytes, and temp.txt is removed, where the system lets this user remove it,
// unless it could not be made at all (a folder of that name stays as it was) or
// the lock was lost. A missing data.txt stays missing. The step is
// never called after it answered abandon_pass, nor for anything after a damaged
// record. A last byte 0x1A of data.txt, the end-of-file mark, is not data
// (data_file_reader) and does not reach the new file.
[[nodiscard]] std::optional<store_failure> rewrite_store(
    std::uint32_t number, const rewrite_step& step, rewrite_tally* tally);

}  // namespace pol

#endif  // POL_STOCK_STORE_REWRITE_H_
