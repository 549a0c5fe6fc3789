#include "platform/console_output.h"

#include <langinfo.h>
#include <locale.h>
#include <strings.h>
#include <unistd.h>

#include <iostream>

#include "platform/console_output_posix.h"

namespace pol::platform {
namespace {

// How the C library names UTF-8; other systems than glibc also say "utf8".
constexpr const char* kUtf8Names[] = {"UTF-8", "utf8"};

}  // namespace

bool environment_charset_is_utf8() {
  // setlocale's own copy of the name is overwritten by the next call.
  const char* const current = setlocale(LC_CTYPE, nullptr);
  const std::string previous = current != nullptr ? current : "C";
  bool utf8 = false;
  if (setlocale(LC_CTYPE, "") != nullptr) {
    const char* const charset = nl_langinfo(CODESET);
    for (const char* name : kUtf8Names) {
      if (charset != nullptr && strcasecmp(charset, name) == 0) utf8 = true;
    }
  }
  setlocale(LC_CTYPE, previous.c_str());
  return utf8;
}

console_output standard_console_output() {
  const bool utf8 = isatty(STDOUT_FILENO) == 1 && environment_charset_is_utf8();
  return {&std::cout, utf8, nullptr};
}

std::ostream& standard_error_output() { return std::cerr; }

}  // namespace pol::platform
