// Test support: the store_reader's two ways of reading, side by side. A
// reader reads the records that a pass writes from the marks of its buffer,
// where the processor has the instructions for them, and every other record
// byte by byte; the tests and the fuzz target read the same bytes both ways
// and compare.
#ifndef POL_STOCK_TESTS_SUPPORT_READER_PATHS_H_
#define POL_STOCK_TESTS_SUPPORT_READER_PATHS_H_

#include <cstddef>

#include "store/store_reader.h"

namespace pol {

// Which way a reader made by reader_paths reads.
enum class reader_path {
  usual,    // as every store_reader does
  by_bytes  // every record byte by byte
};

class reader_paths {
 public:
  // A reader of `source` that reads `path`'s way.
  static store_reader make(byte_source* source, std::size_t buffer_size,
                           reading_mode mode, reader_path path) {
    return store_reader(source, buffer_size, mode, path == reader_path::usual);
  }

  // True when `reader` gives records with their written form: the
  // processor has the instructions for the marks, and the reader reads the
  // usual way, with a line break of LF or CR LF.
  static bool gives_written_forms(const store_reader& reader) {
    return reader.marks_ != nullptr;
  }

  // True when a usual reader with `mode` gives records with their written
  // form.
  static bool gives_written_forms(reading_mode mode) {
    return gives_written_forms(store_reader(nullptr, 1, mode, true));
  }
};

}  // namespace pol

#endif  // POL_STOCK_TESTS_SUPPORT_READER_PATHS_H_
