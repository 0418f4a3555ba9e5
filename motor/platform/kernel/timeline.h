// timeline.h: the one lock of the test kernel's blocking state, and the accounting that
// tells when every thread that takes part in virtual time is blocked.
//
// Threads that take part (the work queue's workers, and any thread that joins, such as
// the simulator's command thread) run one at a time, each until it waits in one of the
// kernel's blocking calls; virtual time moves only while none of them runs or is about
// to. Whoever changes state that a waiter may be waiting for calls changed_locked(),
// which wakes those waiters and queues them to run at once, so no instant passes
// between a wake-up and the woken thread running.
#ifndef TILTPAN_PLATFORM_TIMELINE_H
#define TILTPAN_PLATFORM_TIMELINE_H

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace tiltpan::platform {

// What a blocked thread waits for: an idle worker waits for work and does not ask
// virtual time to move; every other wait does.
enum class Wait { idle_worker, kernel };

constexpr int64_t kNoDeadline = INT64_MAX;

struct Waiter {
  const std::function<bool()> *ready;
  Wait kind;
  int64_t deadline;  // on the virtual clock; kNoDeadline when only `ready` ends it
  bool counted;      // a participant: it runs again only once it holds the token
  bool worker;       // a kernel worker, woken ahead of command threads at one instant
  bool woken;
  bool has_token;
  std::condition_variable cv;  // this waiter's own wake-up
};

std::mutex &timeline_lock();

// Blocks until ready() holds. ready() runs with the lock held, in this thread or in the
// thread that changed the state; it may take what it waited for (a mutex, a work item).
void block_until(std::unique_lock<std::mutex> &held, const std::function<bool()> &ready, Wait kind,
                 int64_t deadline = kNoDeadline);
// Wakes every waiter whose condition now holds; the lock is held.
void changed_locked();
// One move of virtual time if it may move now (the lock is held, and may be let go
// meanwhile); false when it may not. Waiters call it while they wait.
using Advance = bool (*)(std::unique_lock<std::mutex> &held);
void set_advance(Advance advance);

// Tells the scheduler thread to look again (a timer was armed).
void notify_locked();
// The scheduler thread's wait for anything to change.
void wait_changed(std::unique_lock<std::mutex> &held);

// True when no participating thread runs or is about to, and someone waits for
// something other than work; *deadline is then the earliest deadline of the waiters.
bool quiescent_locked(int64_t *deadline);
// The earliest deadline among the waiters, kNoDeadline when none has one.
int64_t earliest_deadline_locked();
// True when no participant runs or is about to.
bool participants_blocked_locked();
// The same among the deadlines later than `after`.
int64_t earliest_deadline_after_locked(int64_t after);

// The calling participant lets every participant woken before it run first, then goes
// on (cond_resched on one CPU); false, at once, when none waits to run.
bool yield_locked(std::unique_lock<std::mutex> &held);

// The calling thread takes part in virtual time from now on (command threads); it
// returns once the thread may run.
void join_timeline(std::unique_lock<std::mutex> &held);
void leave_timeline_locked();
// A thread about to be started takes part from the moment it is created: its creator
// counts it here, and the thread calls started_counted() before it first waits.
void count_new_thread_locked();
void started_counted(std::unique_lock<std::mutex> &held);
// The same for a command thread: it joins the timeline as it starts, and returns once
// it may run.
void join_counted_timeline(std::unique_lock<std::mutex> &held);

}  // namespace tiltpan::platform

#endif  // TILTPAN_PLATFORM_TIMELINE_H
