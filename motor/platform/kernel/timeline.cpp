// timeline.cpp: the waiters of the test kernel's blocking calls, and the one token that
// lets a participating thread run.
//
// Participating threads (workers, command threads) run one at a time, like tasks on a
// single CPU with a fixed scheduling order: a thread runs only while it holds the token,
// gives it up when it blocks, and the token goes to the thread woken first. A waiter is
// woken by whoever makes its condition true and queues for the token at that moment, so
// nothing can look idle between one thread waking another and the other running, and
// two threads woken at the same instant always run in the same order. Threads that do
// not participate (a test's own threads) run freely beside them.
//
// Lock: `lock` guards the waiters, the token and its queue, and, for the other parts of
// the test kernel, the clock's timers, the work queue and the mutexes' wait side.
#include "timeline.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <vector>

namespace tiltpan::platform {
namespace {

struct Timeline {
  std::mutex lock;
  std::condition_variable changed;  // the scheduler's
  std::vector<Waiter *> waiters;    // in the order they began to wait
  std::deque<Waiter *> ready;       // woken participants, in the order they were woken
  bool token_held = false;
  int starting = 0;  // participants created but not yet waiting for the first time
  Advance advance = nullptr;
};

Timeline &timeline() {
  static Timeline *instance = new Timeline();
  return *instance;
}

thread_local bool t_counted = false;
thread_local bool t_holds_token = false;
thread_local bool t_worker = false;

void hand_token_locked(Timeline &t) {
  if (t.token_held || t.ready.empty()) return;
  Waiter *next = t.ready.front();
  t.ready.pop_front();
  next->has_token = true;
  next->cv.notify_one();
  t.token_held = true;
}

void release_token_locked(Timeline &t) {
  if (!t_holds_token) return;
  t_holds_token = false;
  t.token_held = false;
  hand_token_locked(t);
}

}  // namespace

std::mutex &timeline_lock() { return timeline().lock; }

void block_until(std::unique_lock<std::mutex> &held, const std::function<bool()> &ready, Wait kind,
                 int64_t deadline) {
  Timeline &t = timeline();
  if ((t_holds_token || !t_counted) && ready()) return;
  Waiter self{&ready, kind, deadline, t_counted, t_worker, false, false, {}};
  t.waiters.push_back(&self);
  if (t_holds_token) {
    release_token_locked(t);
  } else if (self.counted && ready()) {  // a participant that has never run yet
    self.woken = true;
    t.ready.push_back(&self);
    hand_token_locked(t);
  }
  t.changed.notify_one();
  // A waiter that finds everything idle moves time itself rather than waking the
  // scheduler thread for it; the result is the same, only with fewer thread switches.
  const auto done = [&] { return self.counted ? self.has_token : self.woken; };
  while (!done())
    if (!t.advance || !t.advance(held)) self.cv.wait(held);
  t_holds_token = self.counted;
  t.waiters.erase(std::find(t.waiters.begin(), t.waiters.end(), &self));
}

// Workers woken at one instant run before the command threads woken with them, as the
// kernel's own work would finish before the caller's next command looks at its effects.
void changed_locked() {
  Timeline &t = timeline();
  for (bool workers : {true, false}) {
    for (Waiter *waiter : t.waiters) {
      if (waiter->worker != workers || waiter->woken || !(*waiter->ready)()) continue;
      waiter->woken = true;
      if (waiter->counted)
        t.ready.push_back(waiter);
      else
        waiter->cv.notify_one();
    }
  }
  hand_token_locked(t);
  t.changed.notify_one();
}

void set_advance(Advance advance) {
  std::lock_guard guard(timeline().lock);
  timeline().advance = advance;
}

void notify_locked() { timeline().changed.notify_one(); }

void wait_changed(std::unique_lock<std::mutex> &held) { timeline().changed.wait(held); }

bool quiescent_locked(int64_t *deadline) {
  Timeline &t = timeline();
  if (t.token_held || !t.ready.empty() || t.starting > 0) return false;
  bool asked = false;
  *deadline = kNoDeadline;
  for (const Waiter *waiter : t.waiters) {
    if (waiter->woken) continue;
    asked |= waiter->kind == Wait::kernel;
    *deadline = std::min(*deadline, waiter->deadline);
  }
  return asked;
}

bool participants_blocked_locked() {
  const Timeline &t = timeline();
  return !t.token_held && t.ready.empty() && t.starting == 0;
}

int64_t earliest_deadline_locked() { return earliest_deadline_after_locked(INT64_MIN); }

int64_t earliest_deadline_after_locked(int64_t after) {
  int64_t deadline = kNoDeadline;
  for (const Waiter *waiter : timeline().waiters)
    if (!waiter->woken && waiter->deadline > after) deadline = std::min(deadline, waiter->deadline);
  return deadline;
}

bool yield_locked(std::unique_lock<std::mutex> &held) {
  Timeline &t = timeline();
  if (!t_holds_token || t.ready.empty()) return false;
  const std::function<bool()> runnable = [] { return true; };
  Waiter self{&runnable, Wait::kernel, kNoDeadline, true, t_worker, true, false, {}};
  t.waiters.push_back(&self);
  t.ready.push_back(&self);
  release_token_locked(t);
  while (!self.has_token) self.cv.wait(held);
  t_holds_token = true;
  t.waiters.erase(std::find(t.waiters.begin(), t.waiters.end(), &self));
  return true;
}

void join_timeline(std::unique_lock<std::mutex> &held) {
  if (t_counted) return;
  t_counted = true;
  const std::function<bool()> now = [] { return true; };
  block_until(held, now, Wait::kernel);
}

void leave_timeline_locked() {
  if (!t_counted) return;
  release_token_locked(timeline());
  t_counted = false;
  timeline().changed.notify_one();
}

void count_new_thread_locked() { ++timeline().starting; }

void join_counted_timeline(std::unique_lock<std::mutex> &held) {
  --timeline().starting;
  join_timeline(held);
}

void started_counted(std::unique_lock<std::mutex> &) {
  --timeline().starting;
  t_counted = true;
  t_worker = true;
}

}  // namespace tiltpan::platform
