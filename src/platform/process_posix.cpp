#include "platform/process.h"

#include <signal.h>
#include <time.h>

#include <cerrno>

namespace pol::platform {

void prepare_process() {
  // An ignored SIGXFSZ turns the write past the limit into EFBIG. Setting
  // the disposition of a signal the system knows cannot fail.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  static_cast<void>(::sigaction(SIGXFSZ, &ignore, nullptr));
}

void pause(std::chrono::milliseconds length) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(length);
  timespec left{
      static_cast<time_t>(seconds.count()),
      static_cast<long>(
          std::chrono::duration_cast<std::chrono::nanoseconds>(length - seconds)
              .count())};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace pol::platform
