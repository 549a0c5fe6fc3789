// The operator's console: the stream the program writes to, the stream it
// reads answers from, and the conventions every dialogue follows. Prompts end
// with a blank and no line break, so the answer is typed on the prompt's
// line; the input is tied to the output, so a prompt is shown before a read
// waits. A number answer is one word: white space (line breaks included) is
// skipped, then the word is read up to the white space, the end of the line
// or the end of the input behind it, which stays in the input for the next
// read, so that answers can be typed ahead on one line. The word must be a
// number word of the data file, a '-' in front also read: an optional sign,
// then digits, and nothing else, so "1,000", "12abc" and "1.5" are refused
// whole rather than taken in part. A CR right before a line feed belongs to
// the line break, so lines ended by CR LF read as lines ended by LF. White
// space, digits, number words, their range and the name rule are those of
// the data file (store/format.h).
//
// No read returns a value the operator did not type. An answer that does not
// fit its prompt is refused: the rest of its line is discarded, a hint is
// written and the prompt asked again. Once the input has ended, every read
// gives nothing and ended() is true; the dialogue then stops without
// changing anything.
//
// The program's own texts are ASCII but for the numero sign, which the
// console writes in the form its output takes (display_form): the byte 0xB9
// (the numero sign of Windows-1251) unless the output takes UTF-8.
#ifndef POL_STOCK_CONSOLE_CONSOLE_H_
#define POL_STOCK_CONSOLE_CONSOLE_H_

#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "store/material.h"

namespace pol {

// A line read straight from a console that gives the operator's text as
// Unicode, turned into the console's input code page (see
// console::read_names_with).
struct console_line {
  enum class status {
    // `text` holds the line, without its line break.
    line,
    // The line holds a letter that `code_page` cannot store.
    unstorable,
    // The console input has ended.
    ended,
  };
  status what = status::ended;
  std::string text;
  std::uint32_t code_page = 0;
};
using console_line_reader = console_line (*)();

class console {
 public:
  // `input_is_terminal`: a pause waits for a key on the terminal.
  // `output_is_terminal`: clearing writes the terminal's clear sequence.
  // `form`: how `out` shows the numero sign and the records' names.
  console(std::istream& in, std::ostream& out, bool input_is_terminal,
          bool output_is_terminal, const display_form& form = {});

  std::ostream& out() { return out_; }

  // The numero sign of the program's own texts, as `out` takes it.
  std::string_view numero_sign() const { return form_.numero_sign; }

  // How `out` shows the numero sign and the records' names.
  const display_form& form() const { return form_; }

  // True when the output is a terminal, where every line is to be shown as
  // soon as it is written.
  bool output_is_terminal() const { return output_is_terminal_; }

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

  // Reads a number answer within the signed 32-bit range ('-' keeps its
  // sign). When the next word is anything else, the rest of its line is
  // discarded and nothing is given. Gives nothing at the end of the input.
  std::optional<std::int32_t> read_menu_choice();

  // Writes `prompt` and reads a number answer from 0 to kLargestValue (a '+'
  // and leading zeros are taken). Any other word, one with a minus sign
  // included, is refused and the prompt asked again. Gives nothing only at
  // the end of the input.
  std::optional<std::uint32_t> ask_unsigned(std::string_view prompt);

  // Writes `prompt` and reads the fuel flag, a number answer: 1 gives true,
  // 0 (or -0) false; any other word is refused and the prompt asked again.
  // Gives nothing only at the end of the input.
  std::optional<bool> ask_flag(std::string_view prompt);

  // Writes `prompt` and reads a name with read_nonempty_line. A name holding
  // a control character, or a word that begins with '<', is refused with its
  // hint and the prompt asked again (the control character's hint when it
  // holds both), and so is a line from the console reader that holds a
  // letter its code page cannot store. Gives nothing only at the end of the
  // input; a name it gives is a record_name.
  std::optional<record_name> ask_name(std::string_view prompt);

  // From now on a name whose line is not already in the input is read with
  // `reader`, which reads the console itself; what the input holds of lines
  // typed ahead is still read from it first.
  void read_names_with(console_line_reader reader) {
    read_typed_line_ = reader;
  }

  // Reads lines until one is not empty and gives it whole, without its line
  // break (LF, or CR LF): blanks are kept, and text that followed a number
  // on its line comes back at once. A line that holds only the CR of a CR LF
  // is empty. Gives nothing at the end of the input.
  std::optional<std::string> read_nonempty_line();

 private:
  enum class scan_status { number, refused, ended };
  struct scanned_number {
    scan_status status;
    bool negative = false;
    // The value of the number's digits.
    std::uint32_t magnitude = 0;
  };

  // Reads a number answer; `refused` leaves the byte that could not belong
  // to it, and the rest of its line, in the input. Marks the input ended
  // when there is no word left.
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
  // Reads the line of a name: with read_nonempty_line, or, once a console
  // reader is set and the input holds no more text typed ahead, with the
  // reader, skipping empty lines.
  console_line read_name_line();

  std::istream& in_;
  std::ostream& out_;
  bool input_is_terminal_;
  bool output_is_terminal_;
  const display_form form_;
  bool ended_ = false;
  console_line_reader read_typed_line_ = nullptr;
};

}  // namespace pol

#endif  // POL_STOCK_CONSOLE_CONSOLE_H_
