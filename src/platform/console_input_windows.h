// The parts of reading a line from a Windows console apart from the console
// itself, so that they can be tried on any text and any code page: taking
// one line out of the pieces of Unicode text the console gives, up to its
// line break or its end-of-file mark, and converting it into the console's
// input code page.
#ifndef POL_STOCK_PLATFORM_CONSOLE_INPUT_WINDOWS_H_
#define POL_STOCK_PLATFORM_CONSOLE_INPUT_WINDOWS_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/console_input.h"

namespace pol::platform {

// `line` in `code_page`, byte for byte as that code page stores it; never a
// best fit (a letter that stands for another one, as 'a' for U+0101) and
// never the default character in place of one the code page lacks: such a
// line is unstorable, and so is one that `code_page` cannot convert at all.
// Gives an empty line for an empty `line`.
typed_line typed_line_in_code_page(std::wstring_view line,
                                   std::uint32_t code_page);

// The lines of one console input, taken from the pieces of text the console
// gives, and the end of that input, which comes once and stays.
class typed_line_reader {
 public:
  // Gives the next piece of typed text, as one read of the console does: a
  // line or a part of one, its line break and any end-of-file mark (Ctrl+Z)
  // included. An empty piece: the console cannot be read, or gives nothing.
  using piece_source = std::function<std::wstring()>;

  explicit typed_line_reader(piece_source next_piece)
      : next_piece_(std::move(next_piece)) {}

  // The next line, converted by typed_line_in_code_page, as read_typed_line
  // gives it: without its line break (CR LF, or LF alone), and cut at an
  // end-of-file mark, after which nothing more of the input is taken and
  // the end is given from then on; the end also once a piece is empty. A
  // line that the end cuts short gives its text first, when it has any.
  typed_line read(std::uint32_t code_page);

 private:
  piece_source next_piece_;
  bool ended_ = false;
};

}  // namespace pol::platform

#endif  // POL_STOCK_PLATFORM_CONSOLE_INPUT_WINDOWS_H_
