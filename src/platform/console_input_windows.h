// The conversion of a line that a Windows console gives as Unicode into the
// console's input code page, apart from reading it, so that it can be tried
// on any code page.
#ifndef POL_STOCK_PLATFORM_CONSOLE_INPUT_WINDOWS_H_
#define POL_STOCK_PLATFORM_CONSOLE_INPUT_WINDOWS_H_

#include <cstdint>
#include <string_view>

#include "platform/console_input.h"

namespace pol::platform {

// `line` in `code_page`, byte for byte as that code page stores it; never a
// best fit (a letter that stands for another one, as 'a' for U+0101) and
// never the default character in place of one the code page lacks: such a
// line is unstorable, and so is one that `code_page` cannot convert at all.
// Gives an empty line for an empty `line`.
typed_line typed_line_in_code_page(std::wstring_view line,
                                   std::uint32_t code_page);

}  // namespace pol::platform

#endif  // POL_STOCK_PLATFORM_CONSOLE_INPUT_WINDOWS_H_
