// tests/support/clock_seam.cpp: clock_gettime with a monotonic clock the test sets and a
// boot-time clock the test can move forward.
//
// Every other clock, and each of the two while the test leaves it alone, passes through.

#include <time.h>

#include <atomic>

#include "support/next_definition.h"
#include "support/seams.h"

namespace {

std::atomic<bool> g_frozen{false};
std::atomic<int64_t> g_frozen_us{0};
std::atomic<long> g_uptime_offset{0};

}  // namespace

namespace vexo::test {

void freeze_monotonic_us(int64_t us) {
  g_frozen_us.store(us);
  g_frozen.store(true);
}

void thaw_monotonic() { g_frozen.store(false); }

void advance_uptime(long seconds) { g_uptime_offset.fetch_add(seconds); }

void reset_uptime() { g_uptime_offset.store(0); }

}  // namespace vexo::test

extern "C" int clock_gettime(clockid_t clock, timespec *out) {
  if (clock == CLOCK_MONOTONIC && g_frozen.load()) {
    const int64_t us = g_frozen_us.load();
    out->tv_sec = static_cast<time_t>(us / 1000000);
    out->tv_nsec = static_cast<long>(us % 1000000) * 1000;
    return 0;
  }
  const int result = NEXT_DEFINITION(clock_gettime)(clock, out);
  if (result == 0 && clock == CLOCK_BOOTTIME) out->tv_sec += g_uptime_offset.load();
  return result;
}
