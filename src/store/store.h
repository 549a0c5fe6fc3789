// The store's front: the data file "data.txt" in the current folder, the
// system's only lasting state, and the three things the rest of the system
// does with it as a whole: list its records, add one, and change or remove
// records in a pass (store/rewrite.h). Each operation takes the store's lock
// as it needs it, opens the files itself and has closed them when it
// returns, keeps the line breaks that data.txt has, and says what went wrong
// with the store's one failure value (store/failure.h). A missing data.txt
// is an empty store.
#ifndef POL_STOCK_STORE_STORE_H_
#define POL_STOCK_STORE_STORE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/failure.h"
#include "store/material.h"
#include "store/rewrite.h"

namespace pol {

// Where the list's lines go.
class list_sink {
 public:
  virtual ~list_sink() = default;

  // Takes the next bytes of the list: whole lines, but for a line longer
  // than the list's buffer, which comes in pieces, one after the other.
  virtual void take(std::string_view lines) = 0;
};

// The list: gives `sink` the list line (list_line) of every record of
// data.txt in file order, shown in `form`, and gives nothing when it
// listed them all, none when data.txt is missing or holds no record. With
// `each_line`, every line is given as soon as it is made; otherwise the
// lines go in large pieces. What is listed is the store as it stood at one
// moment, never a record that an add was writing then: the store's shared
// lock is held only while data.txt is opened and the end of its data fixed,
// and let go before a single line is given, so that a list whose output
// stalls keeps nobody waiting. Gives data_in_use, having given nothing, when
// another copy kept the lock for the whole wait; data_unreadable when
// data.txt exists but cannot be opened, or cannot be read further, having
// given the lines before that; data_damaged or record_too_large after the
// lines of the records in front of that record, leaving the rest unlisted.
// Changes no file and never makes the lock file.
[[nodiscard]] std::optional<store_failure> list_store(const display_form& form,
                                                      bool each_line,
                                                      list_sink& sink);

// The add: under the store's exclusive lock, numbers a new record 1 + the
// largest number stored (1 in a missing or empty data.txt) and appends it,
// the volume 0; gives nothing on success. First, before the lock is asked
// for, it gives data_read_only when this user may not write to data.txt;
// then data_in_use when another copy kept the lock for the whole wait, or
// lock_unusable when it cannot be held at all; then, before anything is
// read, data_unreadable when data.txt exists but is no regular file or
// cannot be opened; data_damaged or record_too_large when a record cannot
// be read, numbers_exhausted when one already carries kLargestValue;
// data_in_use when the lock was lost before the append; data_unwritable
// when the record cannot be appended, or append_not_undone when what of it
// was written cannot be cut away again. The record's lines end as the
// file's last line break does. data.txt is changed only on success (and
// maybe with append_not_undone).
[[nodiscard]] std::optional<store_failure> add_to_store(record_name name,
                                                        bool is_fuel,
                                                        std::uint32_t price);

}  // namespace pol

#endif  // POL_STOCK_STORE_STORE_H_
