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
// without records, whose pass completes with none taken. Only a completed
// pass that took a record (`matched` above 0) changes data.txt: the new
// file keeps the old one's access permissions, and its owner and group
// where the system allows. On failure it leaves `*tally` and data.txt as
// they were, removes the temp.txt it made, and gives why: a refusal of the
// store's session, in the order that its header's table gives
// (data_read_only, data_in_use, lock_unusable, data_linked,
// data_unreadable; before the move data_in_use, data_replaced,
// data_linked, data_edited), data_damaged or record_too_large (memory
// cannot hold a record's name), temp_unwritable (temp.txt could not be
// made, written, synced or closed), data_replaced or data_not_replaced
// (the move's own). The step is never called after it answered
// abandon_pass, nor for anything after a damaged record. A last byte 0x1A
// of data.txt, the end-of-file mark, is not data and does not reach the
// new file.
[[nodiscard]] std::optional<store_failure> rewrite_store(
    std::uint32_t number, const rewrite_step& step, rewrite_tally* tally);

}  // namespace pol

#endif  // POL_STOCK_STORE_REWRITE_H_
