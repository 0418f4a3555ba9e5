// tests/support/poll_seam.h: control of the poll seam (seam_poll).
//
// Every poll passes through to the system and is recorded: its time-out and its result.
// A test may make the next polls fail at once with a chosen errno, and may let the frozen
// monotonic clock of the clock seam follow the waits: a poll that times out then moves
// the frozen clock on by its time-out, so code that measures its waits sees exactly the
// time it asked for.
#pragma once

#include <ostream>
#include <vector>

namespace vexo::test {

struct PollCall {
  int timeout_ms;
  int result;  // -1 for a failure, also an injected one
  bool operator==(const PollCall &) const = default;
};

inline void PrintTo(const PollCall &call, std::ostream *out) {
  *out << "{" << call.timeout_ms << " ms -> " << call.result << "}";
}

// Forgets every recorded call, injected failure and clock following.
void poll_reset();
// The calls recorded since the last poll_reset().
std::vector<PollCall> poll_calls();
// The next count polls fail at once with errno = error, without reaching the system.
void poll_fail_next(int count, int error);
// While on, a poll that times out moves the frozen monotonic clock on by its time-out.
void poll_follow_frozen_clock(bool on);

}  // namespace vexo::test
