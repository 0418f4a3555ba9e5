// tests/support/time_seam.cpp: time() with a wall clock the test can freeze at a chosen second.

#include <time.h>

#include <atomic>

#include "support/time_seams.h"

namespace {

std::atomic<bool> g_frozen{false};
std::atomic<int64_t> g_frozen_seconds{0};

}  // namespace

namespace vexo::test {

void freeze_time(int64_t seconds) {
  g_frozen_seconds.store(seconds);
  g_frozen.store(true);
}

void thaw_time() { g_frozen.store(false); }

}  // namespace vexo::test

// Under 64-bit time on a 32-bit libc the header names this __time64.
extern "C" time_t time(time_t *out) noexcept {
  time_t now;
  if (g_frozen.load()) {
    now = static_cast<time_t>(g_frozen_seconds.load());
  } else {
    timespec real = {};
    clock_gettime(CLOCK_REALTIME, &real);
    now = real.tv_sec;
  }
  if (out != nullptr) *out = now;
  return now;
}
