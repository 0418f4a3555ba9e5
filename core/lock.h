// core/lock.h: the library's one scoped lock and its one recursive-mutex set-up (private).
//
// A guard takes its mutex when made and releases it when its scope ends, on every return
// path. A lock that does not exist yet (a subsystem not set up) is a null mutex: the
// guard then holds nothing, and says so. Inside a guard's scope, an Unlocked lets the
// mutex go for its own, shorter scope (a call made without the lock) and takes it again.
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
