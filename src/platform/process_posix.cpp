#include "platform/process.h"

#include <signal.h>

namespace pol::platform {

void prepare_process() {
  // An ignored SIGXFSZ turns the write past the limit into EFBIG. Setting
  // the disposition of a signal the system knows cannot fail.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  static_cast<void>(::sigaction(SIGXFSZ, &ignore, nullptr));
}

}  // namespace pol::platform
