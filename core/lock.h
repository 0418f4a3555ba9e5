// core/lock.h: the library's one scoped lock and its one recursive-mutex set-up (private).
//
// A guard takes its mutex when made and releases it when its scope ends, on every return
// path. A lock that does not exist yet (a subsystem not set up) is a null mutex: the
// guard then holds nothing, and says so. Inside a guard's scope, an Unlocked lets the
// mutex go for its own, shorter scope (a call made without the lock) and takes it again.
//
// The library's lock order, which every other lock comment refers to. A thread that holds
// more than one of the library's locks took them in this order, and never waits for an
// earlier one while it holds a later one:
//   1. The resolver's servers lock (dns/server_callback.h), held while the application's
//      server callback runs, which may call into the loop. The loop thread never waits
//      for it: it tries, and does without.
//   2. The loop's lock (inet/loop_state.h). The loop thread holds it over every callback
//      it runs, so every lock a loop callback takes comes after it.
//   3. The resolver's lock (dns/resolver.h), which the resolver's loop callbacks take.
//      Under it, off the loop thread, nothing is called that takes the loop's lock; on the
//      loop thread that lock is held already, and taking it again never waits.
//   4. The loop's intake lock (inet/loop_state.h), last of all: nothing but the allocator,
//      random() and the clock is called under it, so a timer add, which takes only this
//      lock, may be made under any other.
// The other locks stand alone. The ring buffers' registry lock and each buffer's own lock
// are never held together, nor with any of the four; date_mutex and the shell runner's
// lock are taken with no other lock of the library held. Where the application's own
// locks go is the application's to keep (vexo/inet.h).
#pragma once

#include <pthread.h>

namespace vexo::core {

class Locked {
 public:
  // Takes mutex; nullptr takes nothing.
  explicit Locked(pthread_mutex_t *mutex) : mutex_(mutex) {
    if (mutex_ != nullptr) pthread_mutex_lock(mutex_);
  }
  ~Locked() {
    if (mutex_ != nullptr) pthread_mutex_unlock(mutex_);
  }
  Locked(const Locked &) = delete;
  Locked &operator=(const Locked &) = delete;

  // False when the guard was given no mutex.
  bool held() const { return mutex_ != nullptr; }

 private:
  pthread_mutex_t *mutex_;
};

class Unlocked {
 public:
  // Releases mutex, which the caller holds.
  explicit Unlocked(pthread_mutex_t *mutex) : mutex_(mutex) { pthread_mutex_unlock(mutex_); }
  ~Unlocked() { pthread_mutex_lock(mutex_); }
  Unlocked(const Unlocked &) = delete;
  Unlocked &operator=(const Unlocked &) = delete;

 private:
  pthread_mutex_t *mutex_;
};

// Sets mutex up as recursive: the thread that holds it may take it again.
inline void init_recursive(pthread_mutex_t *mutex) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(mutex, &attr);
  pthread_mutexattr_destroy(&attr);
}

}  // namespace vexo::core
