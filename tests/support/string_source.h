// Test support: bytes held in memory as a store_reader's source, handed out
// at most `chunk` bytes per read so that the reader's handling of buffer
// boundaries can be exercised.
//
// Each read also poisons the buffer past the bytes it brings: it fills the
// next bytes with a pattern that looks like data (line feeds, CR LF, digits,
// "<br/>"), as bytes left from an earlier fill would. A reader that looks at
// a byte past what it was given then reads records or line breaks that are
// not there, and shows it.
#ifndef POL_STOCK_TESTS_SUPPORT_STRING_SOURCE_H_
#define POL_STOCK_TESTS_SUPPORT_STRING_SOURCE_H_

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "store/internal/store_reader.h"
#include "support/record_text.h"

namespace pol::testing {

// The patterns a source may poison with. The first ends a CR LF name line
// cut after its CR, or a terminator cut before its line feed, and then
// stands for the terminator line of a CR LF record. The last two end a
// record and write one more, and write the rest of a record behind the
// digits of its number.
inline const std::string kPoisons[] = {
    "\n<br/>\r\n",
    "\n",
    "\r\n",
    "0123456789",
    "<br/>\n",
    "<br/>\r\n",
    "\n<br/>\n" + record_text({"1", "1", "1", "1", ""}),
    record_text({"", "0", "0", "0", ""}, kCrLf),
};

// The pattern a source poisons with unless told otherwise.
inline const std::string_view kPoison = kPoisons[0];

// No poison: the bytes past a read stay as the earlier fills left them.
inline constexpr std::string_view kNoPoison = {};

class string_source : public byte_source {
 public:
  // The bytes after a read are poisoned up to this many past it (the whole
  // capacity, when that is less): more than the reader loads in one sweep
  // past a record's start.
  static constexpr std::size_t kPoisonReach = 512;

  explicit string_source(std::string_view bytes,
                         std::size_t chunk = static_cast<std::size_t>(-1),
                         std::string_view poison = kPoison)
      : bytes_(bytes), chunk_(chunk), poison_(poison) {}

  // Always succeeds; gives 0 once every byte was handed out.
  bool read(char* buffer, std::size_t capacity, std::size_t* got) override {
    const std::size_t count = std::min({capacity, chunk_, bytes_.size()});
    std::memcpy(buffer, bytes_.data(), count);
    bytes_.remove_prefix(count);
    *got = count;
    if (!poison_.empty()) {
      const std::size_t end = std::min(capacity, count + kPoisonReach);
      for (std::size_t at = count; at < end; ++at) {
        buffer[at] = poison_[(at - count) % poison_.size()];
      }
    }
    return true;
  }

 private:
  std::string_view bytes_;
  std::size_t chunk_;
  std::string_view poison_;
};

}  // namespace pol::testing

#endif  // POL_STOCK_TESTS_SUPPORT_STRING_SOURCE_H_
