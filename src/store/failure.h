// Why the store could not do what it was asked: the one failure value that
// every store operation gives, and the sentence that tells the operator.
// A new way to fail is a new kind here, with its sentence beside the others
// in failure.cpp.
#ifndef POL_STOCK_STORE_FAILURE_H_
#define POL_STOCK_STORE_FAILURE_H_

#include <cstdint>
#include <string>

namespace pol {

enum class failure_kind {
  data_in_use,        // another copy of the program kept the store locked,
                      // or took the lock over while a change was made
  lock_unusable,      // a change cannot hold the lock: data.txt.lock is no
                      // regular file, cannot be made or opened, or the
                      // system's lock call fails
  data_read_only,     // data.txt may not be written by this user
  data_unreadable,    // data.txt exists but cannot be read, or is no file
  data_damaged,       // data.txt cannot be parsed at `line`
  data_unwritable,    // a record cannot be appended to data.txt
  append_not_undone,  // an append failed, and what of the record reached
                      // data.txt could not be cut away again
  numbers_exhausted,  // a record already carries the largest number
  temp_unwritable,    // temp.txt cannot be made, written, synced or closed
  data_not_replaced,  // temp.txt cannot be moved over data.txt
  record_too_large,   // memory cannot hold the record at `line`
  data_replaced,      // another file took the name data.txt while a change
                      // was made from the one it had read
  data_linked,        // data.txt is a symbolic link, or a file with another
                      // name as well, which a change would split in two
  data_edited,        // data.txt was written to in place while a change was
                      // made from what it had read
  // A pass moved its new store over data.txt, found that another file had
  // taken the name, and could not give it back: data.txt holds the pass's
  // change, and that file is kept under the name `kept` tells.
  moved_in_kept_change_saved,
  // Files were moved over data.txt during a pass, and one that cannot have
  // the name back is kept under the name `kept` tells; data.txt holds
  // another of them, and nothing of the pass.
  moved_in_kept,
};

struct store_failure {
  failure_kind kind;
  // For data_damaged and record_too_large: the line (1-based) on which the
  // record's first non-blank byte stands; 0 for every other kind.
  std::uint64_t line = 0;
  // For moved_in_kept_change_saved and moved_in_kept: k of the name
  // data-kept-<k>.txt, or 0 when the file stays as temp.txt; 0 for every
  // other kind.
  std::uint32_t kept = 0;

  friend bool operator==(const store_failure&, const store_failure&) = default;
};

// The failure as one sentence without its full stop, such as "data.txt is
// damaged at line 4", for the command to go on with what it did not do.
std::string failure_sentence(const store_failure& failure);

}  // namespace pol

#endif  // POL_STOCK_STORE_FAILURE_H_
