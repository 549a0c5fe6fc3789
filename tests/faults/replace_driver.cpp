// A small program for the fault tests of file_replacement: it replaces
// data.txt in the current folder with the bytes on its standard input,
// through temp.txt, giving the new file the permissions of the old one, and
// writes on standard output how that went: "replaced", or the failure's
// name, followed by the kept file's number where the failure keeps one.
// With the argument "only" it replaces only the data.txt it opened, as it
// was then (replace_only), as a pass does. The fault shim, preloaded into
// it, sees the same store files as in the program.
#include <chrono>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/files.h"
#include "store/internal/replacing_file.h"

namespace {

constexpr char kTarget[] = "data.txt";
constexpr char kTemp[] = "temp.txt";
// Input is written in pieces of this size, so that some are gathered and
// some go out as they are.
constexpr std::size_t kPiece = 100 * 1024;

const char* name_of(pol::replacement_failure failure) {
  switch (failure) {
    case pol::replacement_failure::temp_unwritable:
      return "temp_unwritable";
    case pol::replacement_failure::not_allowed:
      return "not_allowed";
    case pol::replacement_failure::not_replaced:
      return "not_replaced";
    case pol::replacement_failure::target_in_use:
      return "target_in_use";
    case pol::replacement_failure::target_replaced:
      return "target_replaced";
    case pol::replacement_failure::target_edited:
      return "target_edited";
    case pol::replacement_failure::target_linked:
      return "target_linked";
    case pol::replacement_failure::kept_after_move:
      return "kept_after_move";
    case pol::replacement_failure::kept_instead:
      return "kept_instead";
  }
  return "?";
}

// What the replacement came to.
std::string replace_data(std::string_view bytes, bool only_what_was_read) {
  pol::platform::file model;
  if (pol::platform::file::open_for_reading(kTarget, &model) !=
      pol::platform::open_status::opened) {
    return "no_data";
  }
  pol::file_replacement replacement(kTarget, kTemp, [] { return true; });
  if (const auto failure = replacement.create()) return name_of(*failure);
  if (!replacement.take_owner_and_permissions_of(model)) {
    return "temp_unwritable";
  }
  for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
    if (!replacement.write(bytes.substr(at, kPiece))) return "temp_unwritable";
  }
  if (!replacement.write(std::string(300 * 1024, 'z'))) {
    return "temp_unwritable";
  }
  if (only_what_was_read) {
    pol::platform::file_state as_read;
    if (!model.state(&as_read)) return "no_state";
    replacement.replace_only(std::move(model), as_read);
  }
  const auto failure = replacement.commit(std::chrono::steady_clock::now());
  if (!failure) return "replaced";
  std::string said = name_of(*failure);
  if (*failure == pol::replacement_failure::kept_after_move ||
      *failure == pol::replacement_failure::kept_instead) {
    said += " " + std::to_string(replacement.kept());
  }
  return said;
}

}  // namespace

int main(int argc, char** argv) {
  const bool only = argc > 1 && std::string_view(argv[1]) == "only";
  const std::string bytes(std::istreambuf_iterator<char>(std::cin), {});
  std::cout << replace_data(bytes, only) << '\n';
  return 0;
}
