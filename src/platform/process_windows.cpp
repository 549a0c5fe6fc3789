#include "platform/process.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace pol::platform {

void prepare_process() {
  // Windows ends no process for a write past a quota: the write fails.
}

void pause(std::chrono::milliseconds length) {
  Sleep(static_cast<DWORD>(length.count()));
}

}  // namespace pol::platform
