// tests/support/seams.h: control of the platform seams linked into a test binary.
//
// The clock seam replaces clock_gettime: CLOCK_MONOTONIC can be frozen at a chosen value
// and CLOCK_BOOTTIME (the uptime) moved forward, while every other clock passes through.
// The select seam passes every call through and keeps a record of each: its time-out, the
// read set it was given and its result (for one selecting thread, the loop); it fails
// calls on request, runs a hook after one that reports a chosen descriptor, and holds
// calls so that a test steps the loop one iteration at a time. The usleep seam records the
// argument of each call (for one sleeping thread, the loop: tests wait with nanosleep).
// The recvfrom seam counts calls and fails them on request; the close seam counts closes (those of
// forked children too) and the closes of descriptors that were not open. The random seam gives
// masked draws on request. The inet_add_socket seam (a link-time one: see its file) keeps the
// loop's last socket registration and can run a hook just before each.
#pragma once

#include <stdint.h>
#include <sys/select.h>
#include <time.h>
#include <unistd.h>

namespace vexo::test {

// Clock seam (seam_clock).
void freeze_monotonic_us(int64_t us);
void thaw_monotonic();
// The boot-time clock, and so the uptime, runs ahead of the real one by what was added.
void advance_uptime(long seconds);
void reset_uptime();

// Select seam (seam_select).
struct SelectCall {
  int64_t timeout_us;  // -1 for no time-out
  fd_set read_set;     // as the call was given it
  int result;          // select's result; meaningful once the call has returned
  bool returned;
};
// Number of select calls started so far.
int select_calls();
// The record of call number n (0-based); n must be below select_calls().
SelectCall select_call(int n);
// The next `calls` calls return -1 at once with errno `error`.
void fail_next_select(int calls, int error);
// Calls hook(arg) once, in the selecting thread, as soon as a select returns with fd in its
// read set, before that select's caller sees the result.
void after_select_reports(int fd, void (*hook)(void *), void *arg);
// While on, every call waits at its start until stepped, then looks without waiting.
void hold_selects(bool on);
// Waits until a call is held; returns its number.
int held_select();
// Lets the held call go on and waits until the next call is held; returns its number. The
// call let go has returned by then: its record holds its result.
int step_select();

// Usleep seam (seam_usleep).
// Number of usleep calls started so far, and the argument of call number n (0-based).
int usleep_calls();
int64_t usleep_argument(int n);

// Recvfrom seam (seam_recvfrom).
int recvfrom_calls();
// The next `calls` calls fail with errno `error` and read nothing.
void fail_next_recvfrom(int calls, int error);

// Close seam (seam_close): calls of close that failed with EBADF.
int bad_closes();
// Calls hook with each descriptor just before it is closed (nullptr: no more).
void before_close(void (*hook)(int fd));
// Calls of close so far, in this process and every child forked from it.
long close_calls();

// Random seam (seam_random): while mask is not 0, random() returns seeded draws ANDed
// with it; calls are counted either way.
void mask_random_draws(uint32_t mask);
long random_calls();

// inet_add_socket seam (seam_inet_add_socket): the last watcher the loop accepted.
struct SocketWatch {
  int fd;
  int (*callback)(int fd);
};
SocketWatch last_socket_watch();
// Calls hook with the descriptor just before each registration (nullptr: no more).
void before_add_socket(void (*hook)(int fd));

inline void sleep_step() {
  const timespec step = {0, 1000000};
  nanosleep(&step, nullptr);
}

// Waits (sleeping in 1 ms steps, never reading a clock) until done() is true; returns
// false after `steps` steps (about 20 s by default).
template <typename Done>
bool eventually(Done done, int steps = 20000) {
  for (int step = 0; step < steps; ++step) {
    if (done()) return true;
    sleep_step();
  }
  return done();
}

}  // namespace vexo::test
