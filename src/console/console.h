// The operator's console: the stream the program writes to, the stream it
// reads answers from, and the conventions every dialogue follows. Prompts end
// with a blank and no line break, so the answer is typed on the prompt's
// line; the input is tied to the output, so a prompt is shown before a read
// waits. Numbers are read as formatted extractions: white space (line breaks
// included) is skipped, then an optional sign and decimal digits are taken,
// and the reading stops in front of the first byte that cannot continue the
// number, leaving it for the next read. White space, digits, the range of a
// number and the name rule are those of the data file (store/format.h).
//
// No read returns a value the operator did not type. An answer that does not
// fit its prompt is refused: the rest of its line is discarded, a hint is
// written and the prompt asked again. Once the input has ended, every read
// gives nothing and ended() is true; the dialogue then stops without
// changing anything.
#ifndef POL_STOCK_CONSOLE_CONSOLE_H_
#define POL_STOCK_CONSOLE_CONSOLE_H_

#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace pol {

class console {
 public:
  // `input_is_terminal`: a pause waits for a key on the terminal.
  // `output_is_terminal`: clearing writes the terminal's clear sequence.
  console(std::istream& in, std::ostream& out, bool input_is_terminal,
          bool output_is_terminal);

  std::ostream& out() { return out_; }

  // Writes `text` byte for byte.
  void write(std::string_view text);

  // Clears the screen when the output is a terminal; writes nothing
  // otherwise.
  void clear();

  // Writes "Press any key to continue . . . ", waits for one key when the
  // input is a terminal (reading nothing of the answers typed ahead), and
  // ends the line. With any other input it reads nothing.
  void pause();

  // True once a read met the end of the input.
  bool ended() const { return ended_; }

  // Reads a signed 32-bit integer. When the input does not hold one there,
  // the rest of its line is discarded and nothing is given. Gives nothing at
  // the end of the input.
  std::optional<std::int32_t> read_menu_choice();

  // Writes `prompt` and reads a whole number from 0 to 4294967295 (a '+'
  // and leading zeros are taken). Anything else, a minus sign included, is
  // refused and the prompt asked again. Gives nothing only at the end of the
  // input.
  std::optional<std::uint32_t> ask_unsigned(std::string_view prompt);

  // Writes `prompt` and reads the fuel flag: 1 gives true, 0 false; any
  // other answer is refused and the prompt asked again. Gives nothing only
  // at the end of the input.
  std::optional<bool> ask_flag(std::string_view prompt);

  // Writes `prompt` and reads a name with read_nonempty_line. A name holding
  // a word that begins with '<' is refused and the prompt asked again.
  // Gives nothing only at the end of the input.
  std::optional<std::string> ask_name(std::string_view prompt);

  // Reads lines until one is not empty and gives it whole, without its line
  // break: blanks are kept, and text that followed a number on its line
  // comes back at once. Gives nothing at the end of the input.
  std::optional<std::string> read_nonempty_line();

 private:
  enum class scan_status { number, refused, ended };
  struct scanned_number {
    scan_status status;
    bool negative = false;
    // The digits' value; nothing when it exceeds kLargestValue.
    std::optional<std::uint32_t> magnitude = std::nullopt;
  };

  // Reads a number, marking the input ended when there is none left.
  scanned_number scan_number();
  // Writes `prompt` and reads a number until one `fits`; each that does not
  // is refused with `hint`. Gives nothing at the end of the input.
  std::optional<scanned_number> ask_number(std::string_view prompt,
                                           std::string_view hint,
                                           bool (*fits)(const scanned_number&));
  // Reads through the next line break. Marks the input ended when there is
  // none.
  void discard_line();
  // Discards the rest of the line, then writes `hint`; false when the input
  // ended meanwhile.
  bool refuse(std::string_view hint);

  std::istream& in_;
  std::ostream& out_;
  bool input_is_terminal_;
  bool output_is_terminal_;
  bool ended_ = false;
};

}  // namespace pol

#endif  // POL_STOCK_CONSOLE_CONSOLE_H_
