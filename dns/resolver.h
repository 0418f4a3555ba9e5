// dns/resolver.h: the resolver's process-wide state and its lock (private to dns/).
//
// Lock: lock, recursive, guards the list, every lookup and last_servers; servers_lock
// serialises the server callback (dns/server_callback.h). Their place in the library's
// lock order: core/lock.h. A start, stop or free decides under the resolver's lock alone
// and notes what it needs of the loop (deleting an ended run's timer, handing back its
// watcher and socket, registering a new run's watcher), and does that once the lock is
// released (dns/loop_work.h). So a start served from held addresses and a stop or free of
// a closed lookup never wait for the loop's lock (they may wait for the resolver's, which
// a loop callback holds while it runs), and callbacks made in the caller's own thread are
// made with no lock at all. On the loop thread the loop's lock is already held, so the
// application's callbacks there run with both, and may start, stop and free lookups
// again: both locks are recursive.
#pragma once

#include <pthread.h>
#include <stdint.h>

#include <atomic>

#include <vexo/dns.h>
#include <vexo/list.h>

#include "core/lock.h"
#include "dns/servers.h"

namespace vexo::dns {

struct State {
  list_head lookups;  // new records at the front
  pthread_mutex_t lock;
  pthread_mutex_t servers_lock;            // one call of get_servers at a time
  std::atomic<dns_server_cb> get_servers;  // stored and read without the lock
  Servers last_servers;                    // the three the previous start obtained
  std::atomic<int> initialised;
  uintptr_t last_run;  // the serial number of the latest run; never 0 once one began
};

State &state();

// 1 once dns_list_init has set everything up, the lock included; then the loop is
// initialised too.
bool initialised();

// The resolver's callbacks on the loop thread. A tick's argument is its run's serial.
int dns_on_readable(int fd);
void dns_on_tick(void *run);
void dns_cleanup(void *unused);

}  // namespace vexo::dns
