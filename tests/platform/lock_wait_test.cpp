// The wait for a lock that every system's lock file shares: which try ends
// it, when it gives up, and that a lock another holder keeps is waited for
// with pauses, not tried over and over: a copy of the program that waits
// its whole wait must leave the processor to the others.
#include "platform/lock_wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <ctime>
#include <vector>

namespace pol::platform {
namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

// Gives the tries of `tries` in turn, the last one again and again; counts
// how often it was called.
struct scripted_try {
  std::vector<lock_try> tries;
  std::size_t calls = 0;

  lock_try operator()() {
    const lock_try tried = tries[std::min(calls, tries.size() - 1)];
    ++calls;
    return tried;
  }
};

TEST(lock_wait, ends_at_the_first_try_that_decides) {
  const struct {
    const char* what;
    std::vector<lock_try> tries;
    bool deadline_passed;
    lock_status status;
    std::size_t calls;
  } cases[] = {
      {"held at once", {lock_try::held}, false, lock_status::held, 1},
      {"held after two takens",
       {lock_try::taken, lock_try::taken, lock_try::held},
       false,
       lock_status::held,
       3},
      {"held after the file moved",
       {lock_try::moved, lock_try::moved, lock_try::held},
       false,
       lock_status::held,
       3},
      {"missing after a taken",
       {lock_try::taken, lock_try::missing},
       false,
       lock_status::missing,
       2},
      {"unavailable after a move",
       {lock_try::moved, lock_try::unavailable},
       false,
       lock_status::unavailable,
       2},
      // Once the wait is over, one more try still decides.
      {"held with the wait over", {lock_try::held}, true, lock_status::held, 1},
      {"taken with the wait over",
       {lock_try::taken},
       true,
       lock_status::busy,
       1},
      {"moved with the wait over",
       {lock_try::moved},
       true,
       lock_status::busy,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scripted_try script{c.tries};
    const steady::time_point deadline =
        c.deadline_passed ? steady::now() - 1s : steady::now() + 1h;
    EXPECT_EQ(wait_for_lock(deadline, [&] { return script(); }), c.status);
    EXPECT_EQ(script.calls, c.calls);
  }
}

// A lock that another holder keeps for the whole wait: the wait lasts until
// its deadline, and between two tries it sleeps. Each pause lasts a
// millisecond at least, so there are at most about as many tries as
// milliseconds, and the process spends a small part of the wait on the
// processor; a wait that tried again at once would make hundreds of
// thousands of tries and use the processor the whole time. A slow or
// loaded machine only makes fewer tries and uses less of it.
TEST(lock_wait, a_lock_kept_by_another_holder_is_tried_between_pauses) {
  constexpr auto kWait = 1s;
  std::size_t tries = 0;
  const std::clock_t cpu_before = std::clock();
  ASSERT_NE(cpu_before, static_cast<std::clock_t>(-1));
  const steady::time_point start = steady::now();
  const lock_status status = wait_for_lock(start + kWait, [&] {
    ++tries;
    return lock_try::taken;
  });
  const steady::duration waited = steady::now() - start;
  const std::clock_t cpu_after = std::clock();
  ASSERT_NE(cpu_after, static_cast<std::clock_t>(-1));

  EXPECT_EQ(status, lock_status::busy);
  EXPECT_GE(waited, kWait);
  const auto waited_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(waited).count();
  EXPECT_LE(tries, static_cast<std::size_t>(waited_ms) + 2)
      << "tries in " << waited_ms << " ms";
  const double cpu_seconds =
      static_cast<double>(cpu_after - cpu_before) / CLOCKS_PER_SEC;
  const double wall_seconds = std::chrono::duration<double>(waited).count();
  EXPECT_LT(cpu_seconds, wall_seconds / 10)
      << cpu_seconds << " s of processor time in a wait of " << wall_seconds
      << " s";
}

}  // namespace
}  // namespace pol::platform
