// Test support: the store_reader's two ways of reading, side by side, and
// every way of reading that its settings allow. A reader reads the records
// that a pass writes by its fast path, where the processor has the
// instructions for it, and every other record byte by byte; the tests and
// the fuzz target read the same bytes both ways and compare. The store
// reads for three purposes (reading_purpose); the tests read also with the
// other settings, named by a reading_mode.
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

// How a reader made by reader_paths reads; the default reads everything.
struct reading_mode {
  // False: the names are checked and skipped, and every record's name is
  // empty.
  bool names = true;
  // False: a record given with its written form has its name there only,
  // not copied into the record, whose name is then empty.
  bool names_of_written_records = true;
  // The line break of the records given with their written form: empty for
  // this build's own (platform::text_line_break()).
  std::string_view line_break = {};
  // Which values a record given with its written form carries: all four,
  // or only its number and fuel flag (its price and volume are then 0).
  enum class record_values { all, number_and_flag };
  record_values values = record_values::all;
  // A record with this number carries all four and its name all the same.
  std::optional<std::uint32_t> all_values_of = std::nullopt;
};

class reader_paths {
 public:
  // The purpose that reads as `mode` says.
  static reading_purpose purpose(const reading_mode& mode) {
    reading_purpose purpose;
    purpose.names_ = mode.names;
    purpose.names_of_written_records_ = mode.names_of_written_records;
    purpose.line_break_ = mode.line_break;
    purpose.all_values_ = mode.values == reading_mode::record_values::all;
    purpose.all_values_of_ =
        mode.all_values_of ? *mode.all_values_of : reading_purpose::kNoNumber;
    return purpose;
  }

  // The mode that reads as `purpose`, one of the store's, does.
  static reading_mode mode_of(const reading_purpose& purpose) {
    reading_mode mode;
    mode.names = purpose.names_;
    mode.names_of_written_records = purpose.names_of_written_records_;
    mode.line_break = purpose.line_break_;
    mode.values = purpose.all_values_
                      ? reading_mode::record_values::all
                      : reading_mode::record_values::number_and_flag;
    if (purpose.all_values_of_ != reading_purpose::kNoNumber) {
      mode.all_values_of = static_cast<std::uint32_t>(purpose.all_values_of_);
    }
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
