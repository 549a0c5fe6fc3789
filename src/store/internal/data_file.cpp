// The reader of data.txt (see data_file.h).
#include "store/internal/data_file.h"

#include <algorithm>

#include "store/format.h"

namespace pol {
namespace {

// The length of the data in the open `data`, its size less a last byte that
// is the end-of-file mark; stores whether there is one in `*marked`. False
// when the size or the last byte cannot be read.
bool data_length(platform::file& data, std::uint64_t* length, bool* marked) {
  std::uint64_t size = 0;
  if (!data.size(&size)) return false;
  char last = 0;
  if (size > 0 && !data.read_byte_at(size - 1, &last)) return false;
  *marked = size > 0 && last == kEndOfFileMark;
  *length = *marked ? size - 1 : size;
  return true;
}

}  // namespace

data_file_reader::data_file_reader(reading_purpose purpose)
    : source_(&file_), reader_(&source_, purpose) {}

bool data_file_reader::file_source::read(char* buffer, std::size_t capacity,
                                         std::size_t* got) {
  const std::size_t asked =
      static_cast<std::size_t>(std::min<std::uint64_t>(capacity, left_));
  *got = 0;
  if (asked == 0) return true;
  if (!file_->read(buffer, asked, got)) return false;
  left_ -= *got;
  return true;
}

platform::open_status data_file_reader::open(const char* path) {
  return end_data(platform::file::open_for_reading(path, &file_));
}

void data_file_reader::read_from(platform::file& data, std::uint64_t length) {
  source_.read_from(&data, length);
}

platform::open_status data_file_reader::end_data(platform::open_status opened) {
  if (opened != platform::open_status::opened) return opened;
  std::uint64_t length = 0;
  bool marked = false;
  if (!data_length(file_, &length, &marked)) {
    close();
    return platform::open_status::failed;
  }
  source_.read_from(&file_, length);
  return opened;
}

const read_result& data_file_reader::read_largest_number(
    std::uint32_t* largest) {
  return reader_.read_largest_number(largest);
}

void data_file_reader::close() {
  // Nothing was written, so a failed close loses nothing.
  static_cast<void>(file_.close());
}

}  // namespace pol
