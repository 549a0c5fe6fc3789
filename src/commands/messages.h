// Texts that several stock commands share.
#ifndef POL_STOCK_COMMANDS_MESSAGES_H_
#define POL_STOCK_COMMANDS_MESSAGES_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace pol {

// Why a command could not use the store, each to be followed by what the
// command did not do.
inline constexpr std::string_view kDataUnreadable = "data.txt cannot be read";

// "data.txt is damaged at line <line>", to be followed by what the command
// did not do.
inline std::string damaged_at(std::uint64_t line) {
  return "data.txt is damaged at line " + std::to_string(line);
}

}  // namespace pol

#endif  // POL_STOCK_COMMANDS_MESSAGES_H_
