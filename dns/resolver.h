// dns/resolver.h: the resolver's process-wide state and its lock (private to dns/).
//
// Lock order: the loop's lock, then the resolver's. The loop thread runs the resolver's
// socket and timer callbacks with the loop's lock held, and they take the resolver's; so
// every other path that takes the resolver's lock (start, stop, free) takes the loop's
// lock first, through Locked below. Both locks are recursive, so the application's
// callbacks, which run with both held, may start, stop and free lookups again.
#pragma once

#include <pthread.h>
#include <stdint.h>

#include <atomic>

#include <vexo/dns.h>
#include <vexo/list.h>

#include "inet/loop_lock.h"

namespace vexo::dns {

struct State {
  list_head lookups;  // new records at the front
  pthread_mutex_t lock;
  std::atomic<dns_server_cb> get_servers;  // stored without the lock, read under it
  uint32_t last_servers[3];  // the triple the previous start obtained
  std::atomic<int> initialised;
  pthread_mutexattr_t lock_attr;
};

State &state();

// 1 once dns_list_init has set everything up; then the loop is initialised too.
bool initialised();

// Holds the loop's lock and then the resolver's for a scope; only once initialised().
class Locked {
 public:
  Locked() { pthread_mutex_lock(&state().lock); }
  ~Locked() { pthread_mutex_unlock(&state().lock); }
  Locked(const Locked &) = delete;
  Locked &operator=(const Locked &) = delete;

 private:
  inet::LoopGuard loop_;  // constructed before, and destroyed after, the body's lock
};

// The resolver's callbacks on the loop thread.
int dns_on_readable(int fd);
void dns_on_tick(void *lookup);
void dns_cleanup(void *unused);

}  // namespace vexo::dns
