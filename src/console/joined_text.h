// Texts joined from constant parts when the program is built, so that a text
// that shows a fixed value (the largest number, say) takes it from where
// that value is defined and cannot come to say another.
#ifndef POL_STOCK_CONSOLE_JOINED_TEXT_H_
#define POL_STOCK_CONSOLE_JOINED_TEXT_H_

#include <array>
#include <cstddef>
#include <string_view>

namespace pol {

namespace joined_text_internal {

template <std::size_t kCount>
constexpr std::size_t total_size(const std::string_view (&parts)[kCount]) {
  std::size_t size = 0;
  for (const std::string_view part : parts) size += part.size();
  return size;
}

template <const auto& kParts>
inline constexpr auto kBytes = [] {
  std::array<char, total_size(kParts)> bytes{};
  std::size_t at = 0;
  for (const std::string_view part : kParts) {
    for (const char c : part) bytes[at++] = c;
  }
  return bytes;
}();

}  // namespace joined_text_internal

// The parts, an array of constant texts with static storage, one after the
// other.
template <const auto& kParts>
inline constexpr std::string_view joined_text(
    joined_text_internal::kBytes<kParts>.data(),
    joined_text_internal::kBytes<kParts>.size());

}  // namespace pol

#endif  // POL_STOCK_CONSOLE_JOINED_TEXT_H_
