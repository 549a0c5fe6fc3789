// Texts joined from literal parts when the program is built, so that a text
// that shows a fixed value (the largest number, say) takes it from where
// that value is defined and cannot come to say another.
#ifndef POL_STOCK_CONSOLE_JOINED_TEXT_H_
#define POL_STOCK_CONSOLE_JOINED_TEXT_H_

#include <cstddef>
#include <string_view>

namespace pol {

// The bytes of a joined text, without a terminating null.
template <std::size_t kSize>
struct joined_text {
  char bytes[kSize] = {};

  constexpr std::string_view view() const {
    return std::string_view(bytes, kSize);
  }
};

// The string literals (or constant char arrays) `parts`, one after the
// other, each without its terminating null. Keep the result in a constexpr
// variable of its own and take view() of that.
template <std::size_t... kSizes>
constexpr joined_text<((kSizes - 1) + ...)> join_texts(
    const char (&... parts)[kSizes]) {
  joined_text<((kSizes - 1) + ...)> joined;
  const std::string_view texts[] = {std::string_view(parts, kSizes - 1)...};
  std::size_t at = 0;
  for (const std::string_view text : texts) {
    for (const char c : text) joined.bytes[at++] = c;
  }
  return joined;
}

}  // namespace pol

#endif  // POL_STOCK_CONSOLE_JOINED_TEXT_H_
