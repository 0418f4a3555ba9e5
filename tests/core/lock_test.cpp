// The scoped lock: held for its scope, released at its end, nothing held for a lock that
// does not exist yet, let go for a shorter scope inside it; and the recursive set-up,
// which its owner may take again.

#include <gtest/gtest.h>

#include <errno.h>
#include <pthread.h>

#include <thread>

#include "core/lock.h"

namespace {

// Whether another thread could take mutex now.
bool free_for_others(pthread_mutex_t *mutex) {
  int result = -1;
  std::thread other([&] {
    result = pthread_mutex_trylock(mutex);
    if (result == 0) pthread_mutex_unlock(mutex);
  });
  other.join();
  return result == 0;
}

TEST(Locks, AGuardHoldsItsMutexForItsScope) {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  {
    const vexo::core::Locked locked(&mutex);
    EXPECT_TRUE(locked.held());
    EXPECT_FALSE(free_for_others(&mutex));
  }
  EXPECT_TRUE(free_for_others(&mutex));
  pthread_mutex_destroy(&mutex);
}

TEST(Locks, AGuardWithoutAMutexHoldsNothing) {
  const vexo::core::Locked locked(nullptr);
  EXPECT_FALSE(locked.held());
}

TEST(Locks, AnUnlockedLetsTheMutexGoForItsScopeOnly) {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  {
    const vexo::core::Locked locked(&mutex);
    {
      const vexo::core::Unlocked calling(&mutex);
      EXPECT_TRUE(free_for_others(&mutex));
    }
    EXPECT_FALSE(free_for_others(&mutex));
  }
  EXPECT_TRUE(free_for_others(&mutex));
  pthread_mutex_destroy(&mutex);
}

TEST(Locks, ARecursiveMutexIsTakenAgainByItsOwnerOnly) {
  pthread_mutex_t mutex;
  vexo::core::init_recursive(&mutex);
  {
    const vexo::core::Locked outer(&mutex);
    EXPECT_EQ(pthread_mutex_trylock(&mutex), 0);  // the owner again
    pthread_mutex_unlock(&mutex);
    const vexo::core::Locked inner(&mutex);
    EXPECT_FALSE(free_for_others(&mutex));
  }
  EXPECT_TRUE(free_for_others(&mutex));
  pthread_mutex_destroy(&mutex);
}

}  // namespace
