// Test support: bytes held in memory as a store_reader's source, handed out
// at most `chunk` bytes per read so that the reader's handling of buffer
// boundaries can be exercised.
#ifndef POL_STOCK_TESTS_SUPPORT_STRING_SOURCE_H_
#define POL_STOCK_TESTS_SUPPORT_STRING_SOURCE_H_

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "store/store_reader.h"

namespace pol::testing {

class string_source : public byte_source {
 public:
  explicit string_source(std::string_view bytes,
                         std::size_t chunk = static_cast<std::size_t>(-1))
      : bytes_(bytes), chunk_(chunk) {}

  // Always succeeds; gives 0 once every byte was handed out.
  bool read(char* buffer, std::size_t capacity, std::size_t* got) override {
    const std::size_t count = std::min({capacity, chunk_, bytes_.size()});
    std::memcpy(buffer, bytes_.data(), count);
    bytes_.remove_prefix(count);
    *got = count;
    return true;
  }

 private:
  std::string_view bytes_;
  std::size_t chunk_;
};

}  // namespace pol::testing

#endif  // POL_STOCK_TESTS_SUPPORT_STRING_SOURCE_H_
