// The add's append: one record written at the end of data.txt, as the
// add's store session opened it, and made durable, or nothing written.
// Only the store's own sources and their tests reach this header.
#ifndef POL_STOCK_STORE_INTERNAL_APPEND_H_
#define POL_STOCK_STORE_INTERNAL_APPEND_H_

#include <optional>

#include "store/failure.h"
#include "store/internal/store_session.h"
#include "store/material.h"

namespace pol {

// Appends `record`'s store text to data.txt, `session`'s open file of it
// (begun for an add, with data.txt open: it existed or the session made
// it), which the caller may have read for the record's number, and makes it
// durable; gives nothing on success. The record's lines end as the file's
// last line break does (LF or CR LF), and with the system's own line break
// in a new or empty file, or one with no line break near its end. When the
// file's last line is not ended (a terminator with the end of the file
// right behind it), it is ended first, in the same style. A last byte 0x1A,
// the end-of-file mark, is not data: the record is written in its place.
//
// Right before the first byte is written, it asks the session whether it
// may commit (store_session::commit_refusal), and gives that refusal,
// having written nothing, to either file, when it may not. After the write
// and the sync it makes sure once more that the name data.txt still stands
// for the file written; when it does not, the record went to a file that
// is no longer the store: it is cut away again, and the append gives
// data_replaced.
//
// On a failure of the write, the sync or the close it gives
// data_unwritable, and whatever was written is cut away again, so data.txt
// keeps exactly its earlier bytes (a mark that cannot be put back leaves
// the same records); only when that cutting fails too does it give
// append_not_undone: data.txt may then hold the record, or part of it. A
// data.txt that the session made is removed again on failure, while the
// name still stands for it. data.txt is closed on return.
[[nodiscard]] std::optional<store_failure> append_to_store(
    const material& record, store_session& session);

}  // namespace pol

#endif  // POL_STOCK_STORE_INTERNAL_APPEND_H_
