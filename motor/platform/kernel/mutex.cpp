// mutex.cpp: kernel mutexes with the kernel's checks: no locking in interrupt context,
// no unlock by another thread.
//
// The owner word is taken and given back atomically, so an uncontended lock orders only
// the threads that use that mutex, as a real one does. A thread that finds it held
// waits on the timeline (it counts as blocked) and is handed the mutex by the unlock
// that frees it: the waiter's own condition takes the owner word for it.
//
// Lock: the owner word and the waiter count are atomic; the timeline's lock guards the
// wait side.
#include <pthread.h>

#include <atomic>
#include <functional>

#include "../kernel_control.h"
#include "internal.h"
#include "timeline.h"

using namespace tiltpan::platform;

namespace {

unsigned long self() { return static_cast<unsigned long>(pthread_self()); }

bool try_take(mutex *lock, unsigned long owner) {
  unsigned long free = 0;
  return std::atomic_ref(lock->tp_owner).compare_exchange_strong(free, owner);
}

}  // namespace

extern "C" void mutex_init(mutex *lock) {
  lock->tp_owner = 0;
  lock->tp_waiters = 0;
  lock->tp_ready = 1;
}

extern "C" void mutex_lock(mutex *lock) {
  might_sleep("mutex_lock in interrupt context");
  if (!lock->tp_ready) warn("mutex_lock on a mutex that was never initialised");
  const unsigned long owner = self();
  if (try_take(lock, owner)) return;
  std::unique_lock held(timeline_lock());
  std::atomic_ref(lock->tp_waiters).fetch_add(1);
  const std::function<bool()> taken = [&] { return try_take(lock, owner); };
  block_until(held, taken, Wait::kernel);
  std::atomic_ref(lock->tp_waiters).fetch_sub(1);
}

extern "C" void mutex_unlock(mutex *lock) {
  if (std::atomic_ref(lock->tp_owner).load(std::memory_order_relaxed) != self())
    warn("mutex_unlock by a thread that does not hold it");
  std::atomic_ref(lock->tp_owner).store(0);
  if (std::atomic_ref(lock->tp_waiters).load() == 0) return;
  std::lock_guard guard(timeline_lock());
  changed_locked();
}
