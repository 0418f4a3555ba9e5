// inet/loop_state.h: the loop's process-wide state and its entries (private to inet/).
//
// Timers are added to their own short list, incoming, under a lock of its own, and the
// loop moves that list to the front of its timers at the start of every pass: adding a
// timer never waits for a pass, however many timers the pass walks.
//
// A deleted watcher whose fd is still set owns that descriptor: it was retired while the
// loop's sets might hold it, and the loop closes it when it reaps the entry, after select.
//
// Lock: lock, recursive, guards both main lists, the sockets' handle set, every field of
// every entry and the loop thread's fields below it. intake_lock, a plain mutex, guards
// incoming and the timers' handle set (which holds the handles of timers and incoming).
// Their place in the library's lock order: core/lock.h. An adder fills its entry before
// linking it into incoming; from then on the entry's fields are the loop's lock's.
// wakeup_pending is atomic (see wake_loop in inet/loop.cpp for its order).
// wakeup_fd, wakeup_send_fd and wakeup_path are written once by inet_init before other
// threads use the loop, and only read afterwards; loop_thread once before loop_started.
#pragma once

#include <pthread.h>
#include <stdint.h>

#include <atomic>

#include <vexo/inet.h>

#include "inet/handle_set.h"

namespace vexo::inet {

struct Timer {
  list_head node;  // its list's link (core/list_walk.h)
  int handle;
  int mode;
  uint64_t interval_ms;
  uint64_t deadline_us;
  inet_timer_cb callback;  // NULL: deleted, reaped by the loop thread
  void *arg;
};

struct Socket {
  list_head node;  // its list's link (core/list_walk.h)
  int handle;
  int fd;                   // -1 once deleted, unless retired for the loop to close
  inet_socket_cb callback;  // NULL: deleted, reaped by the loop thread
  inet_pre_select_cb pre_select;
  inet_post_select_cb post_select;
};

struct State {
  list_head sockets = {};
  list_head timers = {};
  list_head incoming = {};  // timers added since the last pass began, newest first
  // The handles of every entry in each list, deleted ones included until they are reaped.
  HandleSet socket_handles;
  HandleSet timer_handles;
  std::atomic<int> initialised{0};
  pthread_mutex_t lock = {};  // made recursive by inet_init
  pthread_mutex_t intake_lock = PTHREAD_MUTEX_INITIALIZER;
  // Set by the add that sends a wake-up; cleared by the loop before it computes its wait.
  std::atomic<bool> wakeup_pending{false};
  int wakeup_fd = -1;       // bound to wakeup_path; the loop waits on it
  int wakeup_send_fd = -1;  // connected to wakeup_fd: works on whatever becomes of the path
  char wakeup_path[32] = {};

  // The loop thread's, under lock: from building the sets until it is back from select,
  // the sets may hold any watched descriptor.
  bool sets_in_use = false;
  // The newest watcher the last sets were built with, or nullptr if they held none. New
  // watchers go to the front of the list: those behind it were in the sets too, those in
  // front of it joined later. It stays linked until the dispatch of those sets has passed
  // it, since only the loop's walks reap.
  const Socket *newest_in_sets = nullptr;
  pthread_t loop_thread = {};
  std::atomic<bool> loop_started{false};
};

State &state();

}  // namespace vexo::inet
