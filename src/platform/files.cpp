// What a file does in the same way on every system, over each system's own
// calls (files_posix.cpp, files_windows.cpp).
#include "platform/files.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/replaced_file_check.h"

namespace pol::platform {

// A read_at that succeeds but gives no byte leaves got at 0 and counts as a failure here.
bool file::read_byte_at(std::uint64_t offset, char* byte) {
  std::size_t got = 0;
  return read_at(offset, byte, 1, &got) && got == 1;
}

// The first difference decides: a file both edited and given another link is target_edited, since
// links are compared last.
replace_status compared(const file_state& now, const file_state& was) {
  if (now.identity != was.identity) return replace_status::target_changed;
  if (now.size != was.size || now.modified_ns != was.modified_ns) {
    return replace_status::target_edited;
  }
  if (now.links != was.links) return replace_status::target_linked;
  return replace_status::replaced;
}

// Nothing is put between the parts: stem "a", k 12 and extension ".b" give "a12.b".
std::string kept_name(const kept_names& keep, std::uint32_t k) {
  return keep.stem + std::to_string(k) + keep.extension;
}

// On failure `*out` keeps its old value.
bool file::identity(file_identity* out) {
  file_state now;
  if (!state(&now)) return false;
  *out = now.identity;
  return true;
}

// False also when either identity cannot be had, so false alone does not prove that the path names
// another file.
bool file::is_named(const char* path) {
  file_identity open_file;
  file_identity named;
  return identity(&open_file) && identity_of(path, &named) &&
         open_file == named;
}

bool identity_of(const char* path, file_identity* out) {
  file_state named;
  if (state_of(path, &named) != look_status::found) return false;
  *out = named.identity;
  return true;
}

}  // namespace pol::platform
