#include "platform/console_input.h"

namespace pol::platform {

// A POSIX terminal gives bytes, which the program reads as they are.
bool standard_input_gives_typed_lines() { return false; }

typed_line read_typed_line() { return {}; }

}  // namespace pol::platform
