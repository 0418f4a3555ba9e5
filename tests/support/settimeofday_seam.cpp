// tests/support/settimeofday_seam.cpp: settimeofday that records each call and never sets the
// clock or the kernel's zone.

#include <errno.h>
#include <sys/time.h>

#include <mutex>

#include "support/time_seams.h"

namespace {

std::mutex g_lock;
std::vector<vexo::test::TimeOfDayCall> g_calls;
int g_error = 0;

}  // namespace

namespace vexo::test {

void settimeofday_reset() {
  std::lock_guard<std::mutex> guard(g_lock);
  g_calls.clear();
  g_error = 0;
}

void settimeofday_fail_with(int error) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_error = error;
}

std::vector<TimeOfDayCall> settimeofday_calls() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_calls;
}

}  // namespace vexo::test

// Under 64-bit time on a 32-bit libc the header names this __settimeofday64.
extern "C" int settimeofday(const timeval *time, const struct timezone *zone) noexcept {
  const bool probe = vexo::test::g_seam_probe && vexo::test::g_seam_probe();
  vexo::test::TimeOfDayCall call = {};
  call.probe = probe;
  if (time != nullptr) {
    call.has_time = true;
    call.seconds = time->tv_sec;
    call.microseconds = time->tv_usec;
  }
  if (zone != nullptr) {
    call.has_zone = true;
    call.minutes_west = zone->tz_minuteswest;
    call.dst_time = zone->tz_dsttime;
  }
  std::lock_guard<std::mutex> guard(g_lock);
  g_calls.push_back(call);
  if (g_error != 0) {
    errno = g_error;
    return -1;
  }
  return 0;
}
