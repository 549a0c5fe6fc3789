// What a move that replaces only a file noted when it was read makes of the
// file it finds under that name, the same on every system. For the
// platform's own files only.
#ifndef POL_STOCK_PLATFORM_REPLACED_FILE_CHECK_H_
#define POL_STOCK_PLATFORM_REPLACED_FILE_CHECK_H_

#include <cstdint>
#include <string>

#include "platform/files.h"

namespace pol::platform {

// The most kept names looked at for a free one.
inline constexpr std::uint32_t kMostKeptNames = 1000;

// `replaced` when `now`, the state of the file under the name to be
// replaced, is the file `was` noted, unchanged: the same file, size, time of
// its last write and count of names. Otherwise target_changed, target_edited
// or target_linked, in that order. The time of its last status change is not
// compared: a move of its name changes it.
replace_status compared(const file_state& now, const file_state& was);

// The kept name numbered `k`: "data-kept-1.txt".
std::string kept_name(const kept_names& keep, std::uint32_t k);

}  // namespace pol::platform

#endif  // POL_STOCK_PLATFORM_REPLACED_FILE_CHECK_H_
