// inet/loop_run.cpp: the loop thread: wait with select, dispatch sockets, fire timers; and
// sock_fd_add, which puts a descriptor into the sets it waits on.
//
// Each iteration builds the descriptor sets, waits, dispatches the ready sockets and runs
// the timer pass, which computes the next wait: the time to the nearest deadline, never
// less than 1 ms and never more than 1 s. Periodic timers that fell behind are called once
// per elapsed period and keep their phase. Walks fetch each successor before running a
// callback, and only this thread unlinks and frees entries, so callbacks may add and
// delete freely. A dispatch calls only the watchers that were in the sets select waited
// on: one added during the wait joins at the next sets.
//
// Each pass begins by clearing the wake-up flag and taking the timers added since the last
// one (inet/loop_state.h); they go to the front, newest first.
//
// Every iteration walks the watchers once its select has returned, whatever select
// returned (or once it has decided not to wait on any descriptor): the walk reaps deleted
// watchers and closes the descriptors retired while select might have been waiting on
// them. Such a retire also wakes the loop (inet/loop.cpp), so the close waits neither
// for the select's time-out nor for a later iteration.
//
// Lock: the loop's lock is held over each walk and every callback in it, and released
// during select, usleep and the wake-up recv; the intake lock is taken inside it, to take
// the added timers and to free the handle of a reaped timer (core/lock.h).

#include <pthread.h>
#include <sys/prctl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include <vexo/sysutil.h>

#include "core/alloc.h"
#include "core/list_walk.h"
#include "core/lock.h"
#include "inet/loop_interface.h"
#include "inet/loop_state.h"

namespace vexo::inet {
namespace {

constexpr uint64_t kMinWaitUs = 1000;
constexpr uint64_t kMaxWaitUs = 1000000;

// Unlinks and frees a deleted entry; from now on its handle may be given out again.
template <typename Entry>
void reap(Entry *entry, HandleSet &handles) {
  handles.erase(entry->handle);
  list_del(&entry->node);
  core::release(entry);
}

// A deleted watcher that still has a descriptor was retired with it: the descriptor is
// closed once the entry is gone, so that its number is free for a new watcher.
void reap_socket(Socket *watcher) {
  const int retired_fd = watcher->fd;
  reap(watcher, state().socket_handles);
  if (retired_fd > 0) close(retired_fd);
}

// Walks the watchers, reaping deleted ones and handing every live one to visit; meet sees
// each entry first, a deleted one included. The successor is fetched first: visit may
// delete anything. The caller holds the loop's lock.
template <typename Visit, typename Meet>
void walk_sockets(Visit visit, Meet meet) {
  core::for_each_entry<Socket>(state().sockets, [&](Socket *watcher) {
    meet(watcher);
    if (watcher->callback == nullptr) {
      reap_socket(watcher);
    } else {
      visit(watcher);
    }
  });
}

template <typename Visit>
void walk_sockets(Visit visit) {
  walk_sockets(visit, [](const Socket *) {});
}

// Adds every live watcher to the read set and runs the pre_select hooks. Returns the
// highest descriptor.
int build_sets(fd_set *read_set, fd_set *write_set) {
  int maxfd = -1;
  State &s = state();
  const core::Locked locked(&s.lock);
  s.sets_in_use = true;
  s.newest_in_sets = nullptr;
  walk_sockets([&](Socket *watcher) {
    if (s.newest_in_sets == nullptr) s.newest_in_sets = watcher;
    maxfd = sock_fd_add(watcher->fd, maxfd, read_set);
    if (watcher->pre_select) maxfd = watcher->pre_select(maxfd, read_set, write_set);
  });
  return maxfd;
}

bool is_set(int fd, const fd_set *set) { return fd >= 0 && fd < FD_SETSIZE && FD_ISSET(fd, set); }

// The walk after the wait: reaps, and when select reported readiness (ready > 0)
// dispatches the watchers that were in the sets it waited on. A bit may stand for a
// descriptor closed during the wait (this kernel reports it ready), whose number a watcher
// added meanwhile may already have for another file with nothing to read.
void after_wait(int ready, fd_set *read_set, fd_set *write_set) {
  State &s = state();
  const core::Locked locked(&s.lock);
  s.sets_in_use = false;
  bool in_sets = false;  // from the newest watcher of the sets on
  walk_sockets(
      [&](Socket *watcher) {
        if (ready <= 0 || !in_sets) return;
        if (is_set(watcher->fd, read_set) || is_set(watcher->fd, write_set)) {
          watcher->callback(watcher->fd);
        }
        // The callback may have deleted its own watcher; its hook still belongs to this pass.
        if (watcher->post_select) watcher->post_select(read_set);
      },
      [&](const Socket *watcher) { in_sets = in_sets || watcher == s.newest_in_sets; });
}

uint64_t now_us() { return static_cast<uint64_t>(vexo_get_us()); }

// Calls a periodic timer once per elapsed period and moves its deadline on by whole
// periods, so it keeps its phase. Returns the time to its next deadline.
uint64_t fire_periodic(Timer *timer, uint64_t now) {
  const uint64_t late = now - timer->deadline_us;
  const uint64_t period = timer->interval_ms * 1000;
  const uint32_t calls = static_cast<uint32_t>(late / period + 1);
  const uint64_t next = period - late % period;
  timer->deadline_us = now + next;
  for (uint32_t call = 0; call < calls; ++call) {
    inet_timer_cb callback = timer->callback;
    if (callback == nullptr) break;
    callback(timer->arg);
  }
  return next;
}

// A timer's handle belongs to the intake lock's set.
void reap_timer(Timer *timer) {
  State &s = state();
  const core::Locked intake(&s.intake_lock);
  reap(timer, s.timer_handles);
}

// Runs with the loop's lock held. Returns the wait until the next deadline, in µs.
uint64_t timer_pass() {
  State &s = state();
  uint64_t wait = kMaxWaitUs;
  core::for_each_entry<Timer>(s.timers, [&](Timer *timer) {
    const uint64_t now = now_us();
    if (timer->callback == nullptr) {
      reap_timer(timer);
    } else if (now < timer->deadline_us) {
      wait = std::min(wait, timer->deadline_us - now);
    } else if (timer->mode == INET_TIMER_PERIODIC) {
      wait = std::min(wait, fire_periodic(timer, now));
    } else {
      timer->callback(timer->arg);
      reap_timer(timer);
    }
  });
  return std::max(wait, kMinWaitUs);
}

// Clears the wake-up flag, then takes the added timers: an add that still finds the flag
// set has its timer taken here (inet/loop.cpp, wake_loop). The caller holds the loop's lock.
void take_added_timers() {
  State &s = state();
  s.wakeup_pending.store(false, std::memory_order_relaxed);
  const core::Locked intake(&s.intake_lock);
  list_splice_init(&s.incoming, &s.timers);
}

// Runs a timer pass if there are timers. Returns its wait, or 0 when there are none.
uint64_t run_timers() {
  const core::Locked locked(&state().lock);
  take_added_timers();
  if (list_empty(&state().timers)) return 0;
  return timer_pass();
}

timeval to_timeval(uint64_t us) {
  timeval tv;
  tv.tv_sec = static_cast<time_t>(us / 1000000);
  tv.tv_usec = static_cast<suseconds_t>(us % 1000000);
  return tv;
}

void drain_one_wakeup(const fd_set *read_set) {
  const int fd = state().wakeup_fd;
  if (fd == -1 || !FD_ISSET(fd, read_set)) return;
  char discard[32];
  (void)recv(fd, discard, sizeof discard, 0);
}

// One iteration. wait holds the select time-out and is updated for the next iteration.
void iterate(timeval *wait) {
  fd_set read_set;
  fd_set write_set;
  FD_ZERO(&read_set);
  FD_ZERO(&write_set);
  int maxfd = build_sets(&read_set, &write_set);
  if (state().wakeup_fd != -1) maxfd = sock_fd_add(state().wakeup_fd, maxfd, &read_set);

  // Nothing to wait on (maxfd <= 0): the wait is the sleep after the timer pass.
  const int ready = maxfd > 0 ? select(maxfd + 1, &read_set, &write_set, nullptr, wait) : 0;
  if (ready > 0) drain_one_wakeup(&read_set);
  after_wait(ready, &read_set, &write_set);
  const bool sleep_after_pass = maxfd <= 0 || ready < 0;

  const uint64_t pass_wait = run_timers();
  if (pass_wait == 0) {
    *wait = to_timeval(kMaxWaitUs);
    if (sleep_after_pass) usleep(kMaxWaitUs);
    return;
  }
  *wait = to_timeval(pass_wait);
  if (sleep_after_pass) usleep(static_cast<useconds_t>(pass_wait));
}

}  // namespace

bool on_loop_thread() {
  const State &s = state();
  return s.loop_started.load(std::memory_order_acquire) &&
         pthread_equal(s.loop_thread, pthread_self()) != 0;
}

}  // namespace vexo::inet

extern "C" VEXO_API int sock_fd_add(int fd, int maxfd, fd_set *set) {
  // Descriptor 0 is never watched, and no bit outside the set is ever written.
  if (fd <= 0 || fd >= FD_SETSIZE) return maxfd;
  FD_SET(fd, set);
  return fd > maxfd ? fd : maxfd;
}

extern "C" VEXO_API void inet_start_loop(void) {
  using namespace vexo::inet;
  if (state().initialised.load(std::memory_order_acquire) == 0) return;
  prctl(PR_SET_NAME, "inet_loop", 0, 0, 0);
  state().loop_thread = pthread_self();
  state().loop_started.store(true, std::memory_order_release);
  timeval wait = to_timeval(kMinWaitUs);
  for (;;) iterate(&wait);
}
