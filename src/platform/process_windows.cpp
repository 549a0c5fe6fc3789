#include "platform/process.h"

namespace pol::platform {

void prepare_process() {
  // Windows ends no process for a write past a quota: the write fails.
}

}  // namespace pol::platform
