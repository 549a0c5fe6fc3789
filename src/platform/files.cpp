// What a file does in the same way on every system, over each system's own
// calls (files_posix.cpp, files_windows.cpp).
#include "platform/files.h"

#include <cstddef>
#include <cstdint>

namespace pol::platform {

bool file::read_byte_at(std::uint64_t offset, char* byte) {
  std::size_t got = 0;
  return read_at(offset, byte, 1, &got) && got == 1;
}

}  // namespace pol::platform
