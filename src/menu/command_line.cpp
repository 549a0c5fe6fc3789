/*
 * Decides from the arguments alone what this run does, then does it. run_command_line drops the
 * program's name and passes the rest to answer_command_line, which writes nothing and gives a
 * command_line_answer. That answer either starts the menu or goes to write_answer, whose result
 * becomes the exit status.
 */
#include "menu/command_line.h"

#include <string_view>

#include "menu/menu.h"
#include "platform/console_output.h"

namespace pol {
namespace {

constexpr std::string_view kHelpOption = "--help";
constexpr std::string_view kVersionOption = "--version";

// The version comes from project() in CMakeLists.txt.
constexpr std::string_view kVersionLine = "pol-stock " POL_STOCK_VERSION "\n";

constexpr std::string_view kUsage =
    "pol-stock keeps the stock of a store of petroleum, oils and lubricants.\n"
    "\n"
    "Usage: pol-stock [--help | --version]\n"
    "\n"
    "Without an argument it runs its numbered menu on the console, over the\n"
    "records of data.txt in the current folder.\n"
    "\n"
    "  --help     writes this text and ends\n"
    "  --version  writes the version and ends\n"
    "\n"
    "The manual: man pol-stock (on Windows, readme.txt beside "
    "pol-stock.exe).\n";

// Followed by the argument, then kUnknownArgumentEnd.
constexpr std::string_view kUnknownArgumentStart =
    "pol-stock: unknown argument '";
constexpr std::string_view kUnknownArgumentEnd = "'; try 'pol-stock --help'.\n";

command_line_answer refused(std::string_view argument) {
  command_line_answer answer;
  answer.errors.append(kUnknownArgumentStart);
  answer.errors.append(argument);
  answer.errors.append(kUnknownArgumentEnd);
  answer.status = kRefusedArgumentsStatus;
  return answer;
}

}  // namespace

command_line_answer answer_command_line(
    std::span<const char* const> arguments) {
  command_line_answer answer;
  if (arguments.empty()) {
    answer.runs_menu = true;
    return answer;
  }
  const std::string_view first = arguments[0];
  // The first argument is judged before the count, so "x --help" is refused for x, and "--help
  // --version" for "--version".
  if (first != kHelpOption && first != kVersionOption) return refused(first);
  if (arguments.size() > 1) return refused(arguments[1]);
  // Only the two options get this far, so what is not --help is --version.
  answer.output = first == kHelpOption ? kUsage : kVersionLine;
  return answer;
}

int write_answer(const command_line_answer& answer, std::ostream& out,
                 std::ostream& errors) {
  if (!answer.output.empty()) {
    out.write(answer.output.data(),
              static_cast<std::streamsize>(answer.output.size()));
    // The stream may still hold the text in its buffer, so a full disk can show only at the flush;
    // the state is tested after it for that reason.
    out.flush();
    if (!out) return kAnswerNotWrittenStatus;
  }
  if (!answer.errors.empty()) {
    // Nothing is left to say where standard error fails as well.
    errors.write(answer.errors.data(),
                 static_cast<std::streamsize>(answer.errors.size()));
    errors.flush();
  }
  return answer.status;
}

// With argc 3 the span holds the two arguments from argv + 1. With argc 0, argc - 1 cast to
// std::size_t would be a huge length, so 0 and 1 both take the empty span, which runs the menu.
int run_command_line(int argc, const char* const* argv) {
  // A program may be started with no argv[0] at all.
  const std::span<const char* const> arguments =
      argc > 1 ? std::span<const char* const>(
                     argv + 1, static_cast<std::size_t>(argc - 1))
               : std::span<const char* const>();
  const command_line_answer answer = answer_command_line(arguments);
  if (answer.runs_menu) return run_menu();
  return write_answer(answer, *platform::standard_console_output().stream,
                      platform::standard_error_output());
}

}  // namespace pol
