// tests/support/clock_settime_seam.cpp: clock_settime that records each call and never sets a
// clock.

#include <errno.h>
#include <time.h>

#include <mutex>

#include "support/time_seams.h"

namespace {

std::mutex g_lock;
std::vector<vexo::test::ClockSetCall> g_calls;
int g_error = 0;

}  // namespace

namespace vexo::test {

void clock_settime_reset() {
  std::lock_guard<std::mutex> guard(g_lock);
  g_calls.clear();
  g_error = 0;
}

void clock_settime_fail_with(int error) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_error = error;
}

std::vector<ClockSetCall> clock_settime_calls() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_calls;
}

}  // namespace vexo::test

// Under 64-bit time on a 32-bit libc the header names this __clock_settime64, the symbol the
// library then calls.
extern "C" int clock_settime(clockid_t clock, const timespec *value) noexcept {
  const bool probe = vexo::test::g_seam_probe && vexo::test::g_seam_probe();
  std::lock_guard<std::mutex> guard(g_lock);
  g_calls.push_back({static_cast<int>(clock), static_cast<int64_t>(value->tv_sec),
                     static_cast<long>(value->tv_nsec), probe});
  if (g_error != 0) {
    errno = g_error;
    return -1;
  }
  return 0;
}
