// tests/support/poll_seam.cpp: poll passed through and recorded, with failures on demand.
//
// Lock: g_lock guards the record and the settings; it is never held across the real poll,
// so polls of several threads wait side by side.

#include <errno.h>
#include <poll.h>
#include <time.h>

#include <mutex>

#include "support/next_definition.h"
#include "support/poll_seam.h"
#include "support/seams.h"

namespace {

std::mutex g_lock;
std::vector<vexo::test::PollCall> g_calls;
int g_failures = 0;
int g_failure_errno = 0;
bool g_follow_clock = false;

void record(int timeout_ms, int result) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_calls.push_back({timeout_ms, result});
}

}  // namespace

namespace vexo::test {

void poll_reset() {
  std::lock_guard<std::mutex> guard(g_lock);
  g_calls.clear();
  g_failures = 0;
  g_follow_clock = false;
}

std::vector<PollCall> poll_calls() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_calls;
}

void poll_fail_next(int count, int error) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_failures = count;
  g_failure_errno = error;
}

void poll_follow_frozen_clock(bool on) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_follow_clock = on;
}

}  // namespace vexo::test

extern "C" int poll(pollfd *fds, nfds_t count, int timeout_ms) {
  bool follow = false;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_failures > 0) {
      --g_failures;
      g_calls.push_back({timeout_ms, -1});
      errno = g_failure_errno;
      return -1;
    }
    follow = g_follow_clock;
  }
  const int result = NEXT_DEFINITION(poll)(fds, count, timeout_ms);
  const int saved_errno = errno;
  if (follow && result == 0 && timeout_ms > 0) {
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);  // the frozen value, through the clock seam
    vexo::test::freeze_monotonic_us(now.tv_sec * int64_t{1000000} + now.tv_nsec / 1000 +
                                    int64_t{timeout_ms} * 1000);
  }
  record(timeout_ms, result);
  errno = saved_errno;
  return result;
}
