// clock.cpp: the test kernel's clock, its high-resolution timers, msleep, the
// high-resolution sleep and the busy-waits.
//
// In the free-running virtual mode time is one timeline moved by a scheduler of its
// own: once no participating thread runs (see timeline.h) and someone waits, it jumps to
// the earliest timer expiry or sleep deadline, fires that expiry or wakes those
// sleepers, and looks again. A run is therefore a function of the commands alone. In
// the stepped mode only the test moves time, by firing the next expiry; in real time
// the same scheduler thread fires each expiry when the wall clock reaches it. A thread
// that blocks and finds everything idle moves time itself, to spare a thread switch. Each
// expiry runs at exactly its due time, so hrtimer_forward_now moves it by whole periods
// from there and every period of a step sequence is exact. With a coarse timer
// resolution (hrtimer_resolution above 1 ns, as without high-resolution timers) an
// expiry, and a high-resolution sleep, happens at the first tick at or after its due
// time instead: ticks are the multiples of the resolution. A busy-wait (ndelay, udelay)
// keeps its thread running while it moves time itself, firing the expiries it passes
// and waking the sleepers it passes, who run once it blocks or yields.
// In the stepped mode a thread that steps from process context is stepped too: its
// cond_resched waits at a gate until the test fires the next "expiry", which opens the
// gate and returns once everyone is blocked again, the step made; its high-resolution
// sleeps move time themselves, as its busy-waits do.
//
// Locks: the timeline's lock guards the mode, the armed timers and the firing token;
// it is never held while a handler runs. The clock's value is atomic so that reading it
// orders nothing. A handler runs holding `irq`, which guards the expiry observer
// (interrupt masking is per thread: spinlock.cpp). Order: irq, then the timeline's lock.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "../kernel_control.h"
#include "internal.h"
#include "timeline.h"

namespace tiltpan::platform {
namespace {

constexpr int64_t kBootOffsetNs = 1000LL * 1000 * 1000 * 1000;  // boot time is never 0
constexpr auto kStepWaitLimit = std::chrono::seconds(20);

struct Clock {
  std::atomic<ClockMode> mode{ClockMode::free_running};
  std::atomic<int64_t> now{0};
  bool firing = false;
  std::vector<hrtimer *> armed;
  std::vector<bool *> gates;  // closed gates in the stepped mode, in the order reached
  ExpiryObserver observer = nullptr;
  void *observer_context = nullptr;
  std::recursive_mutex irq;
  std::chrono::steady_clock::time_point epoch = std::chrono::steady_clock::now();
};

void scheduler();
bool advance_free_running(std::unique_lock<std::mutex> &held);

// Never first called with the timeline's lock held: creating the clock takes it.
Clock &the_clock() {
  static Clock *instance = [] {
    auto *clock = new Clock();
    set_advance(advance_free_running);
    std::thread(scheduler).detach();
    return clock;
  }();
  return *instance;
}

int64_t real_now(const Clock &c) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                              c.epoch)
      .count();
}

int64_t now_locked(const Clock &c) {
  return c.mode == ClockMode::real_time ? real_now(c) : c.now.load(std::memory_order_relaxed);
}

void move_to_locked(Clock &c, int64_t target) {
  if (target > c.now.load(std::memory_order_relaxed))
    c.now.store(target, std::memory_order_relaxed);
}

void disarm_locked(Clock &c, hrtimer *timer) {
  c.armed.erase(std::remove(c.armed.begin(), c.armed.end(), timer), c.armed.end());
  timer->tp_armed = 0;
}

// The first tick at or after `ns`: `ns` itself with fine timers.
int64_t tick_at_or_after(int64_t ns) {
  const int64_t resolution = std::atomic_ref(hrtimer_resolution).load(std::memory_order_relaxed);
  if (resolution <= 1 || ns <= 0) return ns;
  return (ns + resolution - 1) / resolution * resolution;
}

// When an armed timer fires.
int64_t fires_at(const hrtimer *timer) { return tick_at_or_after(timer->tp_expires); }

// The earliest armed timer; of two due at once, the one armed first.
hrtimer *earliest_locked(const Clock &c) {
  hrtimer *first = nullptr;
  for (hrtimer *timer : c.armed)
    if (!first || fires_at(timer) < fires_at(first)) first = timer;
  return first;
}

// Runs one expiry at its due time; `held` is locked on entry and on return, and
// unlocked meanwhile. The caller has waited for no other expiry to be firing.
void fire(Clock &c, std::unique_lock<std::mutex> &held, hrtimer *timer) {
  c.firing = true;
  disarm_locked(c, timer);
  timer->tp_running = 1;
  const int64_t due = fires_at(timer);
  held.unlock();
  enum hrtimer_restart again;
  {
    std::lock_guard irq(c.irq);
    set_in_irq(true);
    again = timer->function(timer);
    if (c.observer) {
      int64_t period = 0;
      if (again == HRTIMER_RESTART) {
        std::lock_guard guard(timeline_lock());
        period = fires_at(timer) - due;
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
  c.firing = false;
  changed_locked();
}

// One move of the free-running timeline, if it may move now: fires the earliest expiry
// or wakes the earliest sleepers, whichever comes first (an expiry before a sleeper due
// at the same instant). False when it may not move.
bool advance_locked(Clock &c, std::unique_lock<std::mutex> &held) {
  int64_t deadline;
  if (c.firing || !quiescent_locked(&deadline)) return false;
  hrtimer *timer = earliest_locked(c);
  if (timer && fires_at(timer) <= deadline) {
    move_to_locked(c, fires_at(timer));
    fire(c, held, timer);
    return true;
  }
  if (deadline == kNoDeadline) return false;
  move_to_locked(c, deadline);
  changed_locked();
  return true;
}

bool advance_free_running(std::unique_lock<std::mutex> &held) {
  Clock &c = the_clock();
  return c.mode == ClockMode::free_running && advance_locked(c, held);
}

// The thread that moves time in the free-running mode, and in real time fires each
// expiry and wakes each sleeper when the wall clock reaches it.
void scheduler() {
  Clock &c = the_clock();
  std::unique_lock held(timeline_lock());
  for (;;) {
    if (c.mode == ClockMode::free_running) {
      if (!advance_locked(c, held)) wait_changed(held);
      continue;
    }
    if (c.mode != ClockMode::real_time) {
      wait_changed(held);
      continue;
    }
    hrtimer *timer = c.firing ? nullptr : earliest_locked(c);
    const int64_t wake = earliest_deadline_locked();
    const int64_t next = std::min<int64_t>(timer ? fires_at(timer) : kNoDeadline, wake);
    if (next == kNoDeadline) {
      wait_changed(held);
      continue;
    }
    const int64_t wait = next - real_now(c);
    if (wait > 0) {
      held.unlock();
      std::this_thread::sleep_for(std::chrono::nanoseconds(std::min<int64_t>(wait, 1000000)));
      held.lock();
    } else if (timer && fires_at(timer) <= wake) {
      fire(c, held, timer);
    } else {
      changed_locked();
    }
  }
}

// Sleeps until the virtual (or real) clock reaches `wake`.
void sleep_until_locked(Clock &c, std::unique_lock<std::mutex> &held, int64_t wake) {
  const std::function<bool()> due = [&] { return now_locked(c) >= wake; };
  block_until(held, due, Wait::kernel, wake);
}

// Moves time `ns` on for the calling thread, which keeps running; the lock is held.
void move_on_locked(Clock &c, std::unique_lock<std::mutex> &held, int64_t ns);

// A busy-wait of `ns` on virtual time: the calling thread keeps running (it gives up
// nothing it holds), and time moves under it through each expiry and each sleeper's
// wake-up it passes, in their order, an expiry before a sleeper due at the same instant.
void busy_wait(int64_t ns) {
  Clock &c = the_clock();
  std::unique_lock held(timeline_lock());
  if (c.mode == ClockMode::real_time) {
    const int64_t until = real_now(c) + ns;
    held.unlock();
    while (real_now(c) < until) std::this_thread::yield();
    return;
  }
  move_on_locked(c, held, ns);
}

void move_on_locked(Clock &c, std::unique_lock<std::mutex> &held, int64_t ns) {
  const int64_t until = c.now.load(std::memory_order_relaxed) + ns;
  for (;;) {
    while (c.firing) {
      held.unlock();
      std::this_thread::yield();
      held.lock();
    }
    const int64_t now = c.now.load(std::memory_order_relaxed);
    hrtimer *timer = earliest_locked(c);
    const int64_t wake = earliest_deadline_after_locked(now);
    if (timer && fires_at(timer) <= std::min(until, wake)) {
      move_to_locked(c, fires_at(timer));
      fire(c, held, timer);
      continue;
    }
    move_to_locked(c, std::min(until, wake));
    changed_locked();
    if (wake > until) return;
  }
}

}  // namespace

void set_clock_mode(ClockMode mode) {
  Clock &c = the_clock();
  std::lock_guard guard(timeline_lock());
  if (mode == ClockMode::real_time && c.mode != ClockMode::real_time)
    c.epoch = std::chrono::steady_clock::now() - std::chrono::nanoseconds(c.now.load());
  if (mode != ClockMode::real_time && c.mode == ClockMode::real_time)
    move_to_locked(c, real_now(c));
  c.mode = mode;
  if (mode != ClockMode::stepped) {
    for (bool *gate : c.gates) *gate = true;
    c.gates.clear();
  }
  changed_locked();
}

int64_t clock_now_ns() {
  Clock &c = the_clock();
  // The virtual value is read without ordering anything, as the kernel's clock is.
  if (c.mode != ClockMode::real_time) return c.now.load(std::memory_order_relaxed);
  std::lock_guard guard(timeline_lock());
  return now_locked(c);
}

bool step_expiry() {
  Clock &c = the_clock();
  std::unique_lock held(timeline_lock());
  const auto give_up = std::chrono::steady_clock::now() + kStepWaitLimit;
  const auto wait = [&](auto done) {
    while (!done()) {
      held.unlock();
      if (std::chrono::steady_clock::now() > give_up) return false;
      std::this_thread::yield();
      held.lock();
    }
    return true;
  };
  if (!wait([&] { return (!c.armed.empty() || !c.gates.empty()) && !c.firing; })) return false;
  if (!c.gates.empty()) {
    *c.gates.front() = true;
    c.gates.erase(c.gates.begin());
    changed_locked();
    return wait([] { return participants_blocked_locked(); });
  }
  hrtimer *timer = earliest_locked(c);
  move_to_locked(c, fires_at(timer));
  fire(c, held, timer);
  return true;
}

int armed_timers() {
  Clock &c = the_clock();
  std::lock_guard guard(timeline_lock());
  return static_cast<int>(c.armed.size());
}

void set_expiry_observer(ExpiryObserver observer, void *context) {
  Clock &c = the_clock();
  std::lock_guard irq(c.irq);
  c.observer = observer;
  c.observer_context = context;
}

void join_timeline() {
  std::unique_lock held(timeline_lock());
  join_timeline(held);
}

void leave_timeline() {
  std::lock_guard guard(timeline_lock());
  leave_timeline_locked();
}

bool wait_at_stepped_gate(std::unique_lock<std::mutex> &held) {
  Clock &c = the_clock();
  if (c.mode != ClockMode::stepped) return false;
  bool open = false;
  c.gates.push_back(&open);
  const std::function<bool()> opened = [&] { return open; };
  block_until(held, opened, Wait::kernel);
  return true;
}

}  // namespace tiltpan::platform

using namespace tiltpan::platform;

extern "C" void hrtimer_init(hrtimer *timer, int, enum hrtimer_mode) {
  std::lock_guard guard(timeline_lock());
  timer->function = nullptr;
  timer->tp_expires = 0;
  timer->tp_armed = 0;
  timer->tp_running = 0;
}

extern "C" void hrtimer_start(hrtimer *timer, ktime_t delay, enum hrtimer_mode mode) {
  Clock &c = the_clock();
  std::lock_guard guard(timeline_lock());
  timer->tp_expires = mode & HRTIMER_MODE_REL ? now_locked(c) + delay : delay;
  if (!timer->tp_armed) {
    timer->tp_armed = 1;
    c.armed.push_back(timer);
  }
  notify_locked();
}

// Moves the expiry forward by whole intervals until it lies after now; missed
// intervals are counted, not replayed.
extern "C" __u64 hrtimer_forward_now(hrtimer *timer, ktime_t interval) {
  Clock &c = the_clock();
  std::lock_guard guard(timeline_lock());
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
  std::unique_lock held(timeline_lock());
  const bool active = timer->tp_armed || timer->tp_running;
  disarm_locked(c, timer);
  const std::function<bool()> idle = [&] { return !timer->tp_running; };
  block_until(held, idle, Wait::kernel);
  return active ? 1 : 0;
}

extern "C" ktime_t ktime_get_boottime(void) { return clock_now_ns() + kBootOffsetNs; }

extern "C" ktime_t ktime_get(void) { return clock_now_ns(); }

extern "C" void msleep(unsigned int ms) {
  might_sleep("msleep in interrupt context");
  Clock &c = the_clock();
  std::unique_lock held(timeline_lock());
  sleep_until_locked(c, held, now_locked(c) + static_cast<int64_t>(ms) * 1000000);
}

// The sleep of a timer that expires at the first tick at or after its time; the slack
// is not used.
extern "C" int schedule_hrtimeout_range(ktime_t *expires, __u64, enum hrtimer_mode mode) {
  might_sleep("schedule_hrtimeout_range in atomic context");
  Clock &c = the_clock();
  std::unique_lock held(timeline_lock());
  const int64_t due = mode & HRTIMER_MODE_REL ? now_locked(c) + *expires : *expires;
  if (c.mode == ClockMode::stepped)
    move_on_locked(c, held, std::max<int64_t>(tick_at_or_after(due) - now_locked(c), 0));
  else
    sleep_until_locked(c, held, tick_at_or_after(due));
  return 0;
}

// The module busy-waits only between steps, never under a lock or with interrupts
// masked, where every CPU that wants the lock would spin as long: such a wait is misuse.
extern "C" void ndelay(unsigned long ns) {
  might_sleep("ndelay with interrupts masked or a spinlock held");
  busy_wait(static_cast<int64_t>(ns));
}

extern "C" void udelay(unsigned long us) {
  might_sleep("udelay with interrupts masked or a spinlock held");
  busy_wait(static_cast<int64_t>(us) * 1000);
}
