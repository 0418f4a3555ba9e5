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
// Lock: the loop's lock is held over each walk and every callback in it, and released
// during select, usleep and the wake-up recv; the intake lock is taken inside it, to take
// the added timers and to free the handle of a reaped timer.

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

// Set while the sets are built, cleared once select is over; guarded by the loop's lock.
bool g_sets_pending = false;

// The loop's thread, written once before g_loop_started is set.
pthread_t g_loop_thread;
std::atomic<bool> g_loop_started{false};

// Unlinks and frees a deleted entry; from now on its handle may be given out again.
template <typename Entry>
void reap(Entry *entry, HandleSet &handles) {
  handles.erase(entry->handle);
  list_del(&entry->node);
  core::release(entry);
}

// The newest watcher the last sets were built with, or nullptr if they held none. New
// watchers go to the front of the list: those behind it were in the sets too, those in
// front of it joined later. It stays linked until the dispatch of those sets has passed
// it, since only the loop's walks reap. Guarded by the loop's lock.
const Socket *g_newest_in_sets = nullptr;

// Walks the watchers, reaping deleted ones and handing every live one to visit; meet sees
// each entry first, a deleted one included. The successor is fetched first: visit may
// delete anything. The caller holds the loop's lock.
template <typename Visit, typename Meet>
void walk_sockets(Visit visit, Meet meet) {
  State &s = state();
  core::for_each_entry<Socket>(s.sockets, [&](Socket *watcher) {
    meet(watcher);
    if (watcher->callback == nullptr) {
      reap(watcher, s.socket_handles);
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
  const core::Locked locked(&state().lock);
  g_sets_pending = true;
  g_newest_in_sets = nullptr;
  walk_sockets([&](Socket *watcher) {
    if (g_newest_in_sets == nullptr) g_newest_in_sets = watcher;
    maxfd = sock_fd_add(watcher->fd, maxfd, read_set);
    if (watcher->pre_select) maxfd = watcher->pre_select(maxfd, read_set, write_set);
  });
  return maxfd;
}

bool is_set(int fd, const fd_set *set) { return fd >= 0 && fd < FD_SETSIZE && FD_ISSET(fd, set); }

// Dispatches the watchers that were in the sets select waited on. A bit may stand for a
// descriptor closed during the wait (this kernel reports it ready), whose number a watcher
// added meanwhile may already have for another file with nothing to read.
void dispatch_sockets(fd_set *read_set, fd_set *write_set) {
  const core::Locked locked(&state().lock);
  g_sets_pending = false;
  bool in_sets = false;  // from the newest watcher of the sets on
  walk_sockets(
      [&](Socket *watcher) {
        if (!in_sets) return;
        if (is_set(watcher->fd, read_set) || is_set(watcher->fd, write_set)) {
          watcher->callback(watcher->fd);
        }
        // The callback may have deleted its own watcher; its hook still belongs to this pass.
        if (watcher->post_select) watcher->post_select(read_set);
      },
      [&](const Socket *watcher) { in_sets = in_sets || watcher == g_newest_in_sets; });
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
  g_sets_pending = false;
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

  bool sleep_after_pass;
  if (maxfd <= 0) {
    sleep_after_pass = true;
  } else {
    const int ready = select(maxfd + 1, &read_set, &write_set, nullptr, wait);
    if (ready > 0) {
      drain_one_wakeup(&read_set);
      dispatch_sockets(&read_set, &write_set);
    }
    sleep_after_pass = ready < 0;
  }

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

bool sets_pending() { return g_sets_pending; }

bool on_loop_thread() {
  return g_loop_started.load(std::memory_order_acquire) &&
         pthread_equal(g_loop_thread, pthread_self()) != 0;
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
  g_loop_thread = pthread_self();
  g_loop_started.store(true, std::memory_order_release);
  timeval wait = to_timeval(kMinWaitUs);
  for (;;) iterate(&wait);
}
