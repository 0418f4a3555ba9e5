// workqueue.cpp: the system work queues, served by several worker threads.
//
// The ordinary queue (system_wq) and the one for long-running work (system_long_wq)
// behave alike here; queuing on the ordinary one is counted, so a test can tell which
// queue a module chose.
// A work item is pending from schedule_work until a worker takes it, and never runs on
// two workers at once: a worker skips an item whose previous run is still going. Queuing
// an item that is pending does nothing; queuing one that runs makes it run once more.
// Several workers let one item wait in flush_work for another.
//
// Lock: one mutex for the queue and every item's pending and running flags; no item
// runs while it is held.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "../kernel_control.h"
#include "internal.h"

namespace tiltpan::platform {
namespace {

constexpr int kWorkers = 4;

struct WorkQueue {
  std::mutex lock;
  std::condition_variable changed;
  std::deque<work_struct *> queue;
  int busy = 0;
  bool started = false;
  int ordinary_uses = 0;
};

WorkQueue &queue() {
  static WorkQueue *instance = new WorkQueue();
  return *instance;
}

void worker() {
  WorkQueue &q = queue();
  std::unique_lock held(q.lock);
  for (;;) {
    auto next = q.queue.end();
    q.changed.wait(held, [&] {
      next = std::find_if(q.queue.begin(), q.queue.end(),
                          [](const work_struct *work) { return !work->tp_running; });
      return next != q.queue.end();
    });
    work_struct *work = *next;
    q.queue.erase(next);
    work->tp_pending = 0;
    work->tp_running = 1;
    ++q.busy;
    void (*func)(work_struct *) = work->func;
    held.unlock();
    func(work);
    held.lock();
    work->tp_running = 0;
    --q.busy;
    q.changed.notify_all();
  }
}

}  // namespace

void wait_work_idle() {
  WorkQueue &q = queue();
  std::unique_lock held(q.lock);
  q.changed.wait(held, [&] { return q.queue.empty() && q.busy == 0; });
}

int busy_works() {
  std::lock_guard guard(queue().lock);
  return static_cast<int>(queue().queue.size()) + queue().busy;
}

int take_ordinary_queue_uses() {
  std::lock_guard guard(queue().lock);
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

extern "C" void tp_work_init(work_struct *work, void (*func)(work_struct *)) {
  std::lock_guard guard(queue().lock);
  work->func = func;
  work->tp_pending = 0;
  work->tp_running = 0;
}

extern "C" bool queue_work(workqueue_struct *target, work_struct *work) {
  WorkQueue &q = queue();
  std::lock_guard guard(q.lock);
  if (!target->long_running) ++q.ordinary_uses;
  if (!q.started) {
    q.started = true;
    for (int i = 0; i < kWorkers; ++i) std::thread(worker).detach();
  }
  if (work->tp_pending) return false;
  work->tp_pending = 1;
  q.queue.push_back(work);
  q.changed.notify_all();
  return true;
}

extern "C" bool flush_work(work_struct *work) {
  might_sleep("flush_work in interrupt context");
  WorkQueue &q = queue();
  std::unique_lock held(q.lock);
  const bool busy = work->tp_pending || work->tp_running;
  q.changed.wait(held, [&] { return !work->tp_pending && !work->tp_running; });
  return busy;
}
