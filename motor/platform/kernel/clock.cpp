// clock.cpp: the test kernel's clock, its high-resolution timers, msleep and local
// interrupt masking.
//
// In the virtual modes time is a number that moves only by events: a free-running
// clock is moved by whoever sleeps (a sleeper fires every expiry due before its wake-up
// and moves the clock there), a stepped one only by the test firing the next expiry.
// Each expiry runs at exactly its due time, so hrtimer_forward_now moves it by whole
// periods from there and every period of a step sequence is exact. In real time a
// thread of its own fires the expiries when they are due.
//
// Locks: `lock` guards the clock, the armed timers and the advancing token; it is never
// held while a handler runs. A handler runs holding `irq`, which guards the expiry
// observer (interrupt masking is per thread: spinlock.cpp). Order: irq, then lock.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "../kernel_control.h"
#include "internal.h"

namespace tiltpan::platform {
namespace {

constexpr int64_t kBootOffsetNs = 1000LL * 1000 * 1000 * 1000;  // boot time is never 0
constexpr auto kStepWaitLimit = std::chrono::seconds(20);

struct Clock {
  std::mutex lock;
  std::condition_variable changed;
  ClockMode mode = ClockMode::free_running;
  int64_t now = 0;
  bool advancing = false;
  bool real_thread = false;
  std::vector<hrtimer *> armed;
  ExpiryObserver observer = nullptr;
  void *observer_context = nullptr;
  std::recursive_mutex irq;
  std::chrono::steady_clock::time_point epoch = std::chrono::steady_clock::now();
};

Clock &the_clock() {
  static Clock *instance = new Clock();
  return *instance;
}

int64_t real_now(const Clock &c) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                              c.epoch)
      .count();
}

int64_t now_locked(const Clock &c) {
  return c.mode == ClockMode::real_time ? real_now(c) : c.now;
}

void disarm_locked(Clock &c, hrtimer *timer) {
  c.armed.erase(std::remove(c.armed.begin(), c.armed.end(), timer), c.armed.end());
  timer->tp_armed = 0;
}

hrtimer *earliest_locked(const Clock &c) {
  hrtimer *first = nullptr;
  for (hrtimer *timer : c.armed)
    if (!first || timer->tp_expires < first->tp_expires) first = timer;
  return first;
}

// Runs one expiry; `held` is locked on entry and on return, and unlocked meanwhile.
void fire(Clock &c, std::unique_lock<std::mutex> &held, hrtimer *timer) {
  disarm_locked(c, timer);
  timer->tp_running = 1;
  const int64_t due = timer->tp_expires;
  held.unlock();
  enum hrtimer_restart again;
  {
    std::lock_guard irq(c.irq);
    set_in_irq(true);
    again = timer->function(timer);
    if (c.observer) {
      int64_t period = 0;
      if (again == HRTIMER_RESTART) {
        std::lock_guard guard(c.lock);
        period = timer->tp_expires - due;
      }
      c.observer(c.observer_context, timer, due, period);
    }
    set_in_irq(false);
  }
  held.lock();
  timer->tp_running = 0;
  if (again == HRTIMER_RESTART && !timer->tp_armed) {
    timer->tp_armed = 1;
    c.armed.push_back(timer);
  }
  c.changed.notify_all();
}

// Fires, in order, every expiry due up to `target`, then moves the clock there.
void advance_to(Clock &c, std::unique_lock<std::mutex> &held, int64_t target) {
  c.changed.wait(held, [&] { return !c.advancing; });
  c.advancing = true;
  for (hrtimer *timer = earliest_locked(c); timer && timer->tp_expires <= target;
       timer = earliest_locked(c)) {
    c.now = std::max<int64_t>(c.now, timer->tp_expires);
    fire(c, held, timer);
  }
  c.now = std::max(c.now, target);
  c.advancing = false;
  c.changed.notify_all();
}

void real_time_loop() {
  Clock &c = the_clock();
  std::unique_lock held(c.lock);
  for (;;) {
    hrtimer *timer = earliest_locked(c);
    if (!timer) {
      c.changed.wait(held);
      continue;
    }
    const int64_t wait = timer->tp_expires - real_now(c);
    if (wait > 0) {
      c.changed.wait_for(held, std::chrono::nanoseconds(wait));
      continue;
    }
    fire(c, held, timer);
  }
}

}  // namespace

void set_clock_mode(ClockMode mode) {
  Clock &c = the_clock();
  std::lock_guard guard(c.lock);
  if (mode == ClockMode::real_time && !c.real_thread) {
    c.real_thread = true;
    c.epoch = std::chrono::steady_clock::now() - std::chrono::nanoseconds(c.now);
    std::thread(real_time_loop).detach();
  }
  c.mode = mode;
  c.changed.notify_all();
}

ClockMode clock_mode() {
  std::lock_guard guard(the_clock().lock);
  return the_clock().mode;
}

int64_t clock_now_ns() {
  std::lock_guard guard(the_clock().lock);
  return now_locked(the_clock());
}

bool step_expiry() {
  Clock &c = the_clock();
  std::unique_lock held(c.lock);
  if (!c.changed.wait_for(held, kStepWaitLimit,
                          [&] { return !c.armed.empty() && !c.advancing; }))
    return false;
  c.advancing = true;
  hrtimer *timer = earliest_locked(c);
  c.now = std::max<int64_t>(c.now, timer->tp_expires);
  fire(c, held, timer);
  c.advancing = false;
  c.changed.notify_all();
  return true;
}

int armed_timers() {
  std::lock_guard guard(the_clock().lock);
  return static_cast<int>(the_clock().armed.size());
}

void set_expiry_observer(ExpiryObserver observer, void *context) {
  Clock &c = the_clock();
  std::lock_guard irq(c.irq);
  c.observer = observer;
  c.observer_context = context;
}

}  // namespace tiltpan::platform

using namespace tiltpan::platform;

extern "C" void hrtimer_init(hrtimer *timer, int, enum hrtimer_mode) {
  std::lock_guard guard(the_clock().lock);
  timer->function = nullptr;
  timer->tp_expires = 0;
  timer->tp_armed = 0;
  timer->tp_running = 0;
}

extern "C" void hrtimer_start(hrtimer *timer, ktime_t delay, enum hrtimer_mode mode) {
  Clock &c = the_clock();
  std::lock_guard guard(c.lock);
  timer->tp_expires = mode & HRTIMER_MODE_REL ? now_locked(c) + delay : delay;
  if (!timer->tp_armed) {
    timer->tp_armed = 1;
    c.armed.push_back(timer);
  }
  c.changed.notify_all();
}

// Moves the expiry forward by whole intervals until it lies after now; missed
// intervals are counted, not replayed.
extern "C" __u64 hrtimer_forward_now(hrtimer *timer, ktime_t interval) {
  Clock &c = the_clock();
  std::lock_guard guard(c.lock);
  const int64_t now = now_locked(c);
  if (now < timer->tp_expires) return 0;
  __u64 overruns = 1;
  const int64_t late = now - timer->tp_expires;
  if (late >= interval) {
    overruns = static_cast<__u64>(late / interval);
    timer->tp_expires += static_cast<int64_t>(overruns) * interval;
    if (timer->tp_expires > now) return overruns;
    ++overruns;
  }
  timer->tp_expires += interval;
  return overruns;
}

extern "C" int hrtimer_cancel(hrtimer *timer) {
  might_sleep("hrtimer_cancel in interrupt context");
  Clock &c = the_clock();
  std::unique_lock held(c.lock);
  const bool active = timer->tp_armed || timer->tp_running;
  disarm_locked(c, timer);
  c.changed.wait(held, [&] { return !timer->tp_running; });
  return active ? 1 : 0;
}

extern "C" ktime_t ktime_get_boottime(void) { return clock_now_ns() + kBootOffsetNs; }

extern "C" void msleep(unsigned int ms) {
  might_sleep("msleep in interrupt context");
  Clock &c = the_clock();
  std::unique_lock held(c.lock);
  const int64_t wake = now_locked(c) + static_cast<int64_t>(ms) * 1000000;
  while (now_locked(c) < wake) {
    switch (c.mode) {
      case ClockMode::real_time:
        c.changed.wait_for(held, std::chrono::nanoseconds(wake - real_now(c)));
        break;
      case ClockMode::free_running:
        advance_to(c, held, wake);
        break;
      case ClockMode::stepped:
        c.changed.wait(held);
        break;
    }
  }
}
