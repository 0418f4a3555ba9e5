// spinlock.cpp: local interrupt masking and raw spinlocks, with every thread a CPU of
// its own.
//
// Timer handlers run on whichever thread moves the clock, so masking interrupts on one
// thread keeps handlers off that thread only, as local_irq_save does on one CPU of many:
// a handler may still run on another thread at the same moment. Only a raw spinlock
// excludes it. Masking or holding a spinlock makes the thread atomic, so sleeping then
// is recorded as misuse; so are taking a spinlock twice on one thread, and one lock
// taken both in a handler and with interrupts on (a handler on the same CPU would spin
// on it for ever).
//
// Lock: each spinlock is a pthread mutex kept inside its record; the per-thread masking
// needs none.
#include <pthread.h>

#include "../kernel_control.h"
#include "internal.h"

static_assert(sizeof(pthread_mutex_t) <= sizeof(((raw_spinlock_t *)nullptr)->tp_lock.bytes));

using namespace tiltpan::platform;

namespace {

thread_local int t_irq_masked = 0;

pthread_mutex_t *native(raw_spinlock_t *lock) {
  return reinterpret_cast<pthread_mutex_t *>(lock->tp_lock.bytes);
}

unsigned long self() { return static_cast<unsigned long>(pthread_self()); }

// The owner is read before the lock is taken (to catch a second take on one CPU).
unsigned long owner(const raw_spinlock_t *lock) {
  return __atomic_load_n(&lock->tp_owner, __ATOMIC_RELAXED);
}

void set_owner(raw_spinlock_t *lock, unsigned long thread) {
  __atomic_store_n(&lock->tp_owner, thread, __ATOMIC_RELAXED);
}

}  // namespace

extern "C" unsigned long tp_irq_save(void) {
  enter_atomic();
  return static_cast<unsigned long>(t_irq_masked++);
}

extern "C" void tp_irq_restore(unsigned long flags) {
  t_irq_masked = static_cast<int>(flags);
  leave_atomic();
}

extern "C" void tp_raw_spin_lock_init(raw_spinlock_t *lock) {
  pthread_mutex_init(native(lock), nullptr);
  set_owner(lock, 0);
  lock->tp_ready = 1;
  lock->tp_in_irq = 0;
  lock->tp_irqs_on = 0;
}

extern "C" void tp_raw_spin_lock(raw_spinlock_t *lock) {
  if (!lock->tp_ready) warn("raw_spin_lock on a lock that was never initialised");
  if (owner(lock) == self()) {
    warn("raw_spin_lock recursion on one CPU");
    return;
  }
  enter_atomic();
  pthread_mutex_lock(native(lock));
  set_owner(lock, self());
  if (in_irq())
    lock->tp_in_irq = 1;
  else if (t_irq_masked == 0)
    lock->tp_irqs_on = 1;
  if (lock->tp_in_irq && lock->tp_irqs_on)
    warn("raw spinlock taken in interrupt context and with interrupts on");
}

extern "C" void tp_raw_spin_unlock(raw_spinlock_t *lock) {
  if (owner(lock) != self()) warn("raw_spin_unlock by a CPU that does not hold it");
  set_owner(lock, 0);
  pthread_mutex_unlock(native(lock));
  leave_atomic();
}
