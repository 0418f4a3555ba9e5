// mutex.cpp: kernel mutexes over pthread mutexes kept inside the kernel's record, with
// the kernel's checks: no locking in interrupt context, no unlock by another thread.
#include <pthread.h>

#include "../kernel_control.h"
#include "internal.h"

static_assert(sizeof(pthread_mutex_t) <= sizeof(((mutex *)nullptr)->tp_lock.bytes));

using namespace tiltpan::platform;

namespace {

pthread_mutex_t *native(mutex *lock) {
  return reinterpret_cast<pthread_mutex_t *>(lock->tp_lock.bytes);
}

unsigned long self() { return static_cast<unsigned long>(pthread_self()); }

}  // namespace

extern "C" void mutex_init(mutex *lock) {
  pthread_mutex_init(native(lock), nullptr);
  lock->tp_owner = 0;
  lock->tp_ready = 1;
}

extern "C" void mutex_lock(mutex *lock) {
  might_sleep("mutex_lock in interrupt context");
  if (!lock->tp_ready) warn("mutex_lock on a mutex that was never initialised");
  pthread_mutex_lock(native(lock));
  lock->tp_owner = self();
}

extern "C" void mutex_unlock(mutex *lock) {
  if (lock->tp_owner != self()) warn("mutex_unlock by a thread that does not hold it");
  lock->tp_owner = 0;
  pthread_mutex_unlock(native(lock));
}
