// workqueue.cpp: the system work queues, served by several worker threads.
//
// The ordinary queue (system_wq) and the one for long-running work (system_long_wq)
// behave alike here; queuing on the ordinary one is counted, so a test can tell which
// queue a module chose. A queue the module allocates is served by the same workers.
// A work item is pending from queue_work until a worker takes it, and never runs on
// two workers at once: a worker skips an item whose previous run is still going. Queuing
// an item that is pending does nothing; queuing one that runs makes it run once more.
// Several workers let one item wait in flush_work for another. A waiting worker is
// handed its item by whoever queues it or ends the run that held it back, so virtual
// time never moves while an item waits for a worker that is free.
//
// Lock: the timeline's lock guards the queue and every item's pending and running
// flags; no item runs while it is held.
#include <algorithm>
#include <deque>
#include <functional>
#include <thread>
#include <utility>

#include "../kernel_control.h"
#include "internal.h"
#include "timeline.h"

namespace tiltpan::platform {
namespace {

constexpr int kWorkers = 4;

struct WorkQueue {
  std::deque<work_struct *> queue;
  int busy = 0;
  bool started = false;
  int ordinary_uses = 0;
};

WorkQueue &queue() {
  static WorkQueue *instance = new WorkQueue();
  return *instance;
}

// Takes the first queued item whose previous run has ended; null when there is none.
work_struct *take_locked(WorkQueue &q) {
  auto next = std::find_if(q.queue.begin(), q.queue.end(),
                           [](const work_struct *work) { return !work->tp_running; });
  if (next == q.queue.end()) return nullptr;
  work_struct *work = *next;
  q.queue.erase(next);
  work->tp_pending = 0;
  work->tp_running = 1;
  ++q.busy;
  return work;
}

void worker() {
  WorkQueue &q = queue();
  std::unique_lock held(timeline_lock());
  started_counted(held);
  for (;;) {
    work_struct *work = nullptr;
    const std::function<bool()> handed = [&] { return (work = take_locked(q)) != nullptr; };
    block_until(held, handed, Wait::idle_worker);
    void (*func)(work_struct *) = work->func;
    held.unlock();
    func(work);
    held.lock();
    work->tp_running = 0;
    --q.busy;
    changed_locked();
  }
}

}  // namespace

void wait_work_idle() {
  WorkQueue &q = queue();
  std::unique_lock held(timeline_lock());
  const std::function<bool()> idle = [&] { return q.queue.empty() && q.busy == 0; };
  block_until(held, idle, Wait::kernel);
}

int busy_works() {
  std::lock_guard guard(timeline_lock());
  return static_cast<int>(queue().queue.size()) + queue().busy;
}

int take_ordinary_queue_uses() {
  std::lock_guard guard(timeline_lock());
  return std::exchange(queue().ordinary_uses, 0);
}

}  // namespace tiltpan::platform

using namespace tiltpan::platform;

struct workqueue_struct {
  bool long_running;
};
static workqueue_struct ordinary_queue{false};
static workqueue_struct long_queue{true};
workqueue_struct *system_wq = &ordinary_queue;
workqueue_struct *system_long_wq = &long_queue;

extern "C" workqueue_struct *alloc_workqueue(const char *, unsigned int, int, ...) {
  might_sleep("alloc_workqueue in interrupt context");
  return new workqueue_struct{true};
}

extern "C" void destroy_workqueue(workqueue_struct *target) { delete target; }

extern "C" void tp_work_init(work_struct *work, void (*func)(work_struct *)) {
  std::lock_guard guard(timeline_lock());
  work->func = func;
  work->tp_pending = 0;
  work->tp_running = 0;
}

extern "C" bool queue_work(workqueue_struct *target, work_struct *work) {
  WorkQueue &q = queue();
  std::lock_guard guard(timeline_lock());
  if (!target->long_running) ++q.ordinary_uses;
  if (!q.started) {
    q.started = true;
    for (int i = 0; i < kWorkers; ++i) {
      count_new_thread_locked();
      std::thread(worker).detach();
    }
  }
  if (work->tp_pending) return false;
  work->tp_pending = 1;
  q.queue.push_back(work);
  changed_locked();
  return true;
}

extern "C" bool flush_work(work_struct *work) {
  might_sleep("flush_work in interrupt context");
  std::unique_lock held(timeline_lock());
  const bool busy = work->tp_pending || work->tp_running;
  const std::function<bool()> done = [&] { return !work->tp_pending && !work->tp_running; };
  block_until(held, done, Wait::kernel);
  return busy;
}
