// Test support: the store_reader's two ways of reading, side by side, and
// every way of reading that its settings allow. A reader reads the records
// that a pass writes by its fast path, where the processor has the
// instructions for it, and every other record byte by byte; the tests and
// the fuzz target read the same bytes both ways and compare. The store
// reads for the purposes its jobs have (reading_purpose); the tests read
// also with the other settings, named by a reading_mode.
#ifndef POL_STOCK_TESTS_SUPPORT_READER_PATHS_H_
#define POL_STOCK_TESTS_SUPPORT_READER_PATHS_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "store/internal/store_reader.h"

namespace pol {

// Which way a reader made by reader_paths reads.
enum class reader_path {
  usual,    // as every store_reader does
  by_bytes  // every record byte by byte
};

// How a reader made by reader_paths reads; the default gives every record
// whole.
struct reading_mode {
  // False: the names are checked and skipped, and no record is given whole.
  bool names = true;
  // The line break of the records given with their written form: empty for
  // this build's own (platform::text_line_break()).
  std::string_view line_break = {};
  // Which records are given whole where they have a written form: every
  // one, none, or those of `number`.
  enum class whole_records { all, none, of_number };
  whole_records whole = whole_records::all;
  std::uint32_t number = 0;

  // True when a record of `record_number` in the written form is given
  // whole.
  bool gives_whole(std::uint32_t record_number) const {
    return names &&
           (whole == whole_records::all ||
            (whole == whole_records::of_number && record_number == number));
  }

  // True when no record is given whole.
  bool gives_none_whole() const {
    return !names || whole == whole_records::none;
  }
};

class reader_paths {
 public:
  // The purpose that reads as `mode` says.
  static reading_purpose purpose(const reading_mode& mode) {
    using whole = reading_mode::whole_records;
    reading_purpose purpose(mode.number,
                            mode.whole == whole::all
                                ? reading_purpose::kEveryNumber
                            : mode.whole == whole::none ? 0
                                                        : 1,
                            mode.names);
    if (mode.whole == whole::all) purpose.whole_first_ = 0;
    purpose.line_break_ = mode.line_break;
    return purpose;
  }

  // The mode that reads as `purpose`, one of the store's, does.
  static reading_mode mode_of(const reading_purpose& purpose) {
    using whole = reading_mode::whole_records;
    reading_mode mode;
    mode.names = purpose.names_;
    mode.line_break = purpose.line_break_;
    mode.whole = purpose.whole_count_ == reading_purpose::kEveryNumber
                     ? whole::all
                 : purpose.whole_count_ == 0 ? whole::none
                                             : whole::of_number;
    mode.number = static_cast<std::uint32_t>(purpose.whole_first_);
    return mode;
  }

  // A reader of `source` that reads as `mode` says, `path`'s way.
  static store_reader make(byte_source* source,
                           std::size_t buffer_size = store_reader::kBufferSize,
                           const reading_mode& mode = {},
                           reader_path path = reader_path::usual) {
    return store_reader(source, buffer_size, purpose(mode),
                        path == reader_path::usual);
  }

  // True when `reader` gives records with their written form: the
  // processor has the instructions for the fast path, and the reader reads
  // the usual way, with a line break of LF or CR LF.
  static bool gives_written_forms(const store_reader& reader) {
    return reader.marks_ != nullptr;
  }

  // True when a usual reader with `mode` gives records with their written
  // form.
  static bool gives_written_forms(const reading_mode& mode) {
    return gives_written_forms(make(nullptr, 1, mode));
  }
};

}  // namespace pol

#endif  // POL_STOCK_TESTS_SUPPORT_READER_PATHS_H_
