// dns/server_callback.h: asking the application's server callback for a start's servers,
// one call at a time (private to dns/).
//
// The callback is called without the resolver's lock, so it may stop and free lookups and
// call the loop: a thread inside it may wait for the loop's lock, which the loop thread
// holds while the resolver's callbacks there wait for the resolver's lock. Its calls are
// made one at a time all the same, under a lock of their own, so a callback written for
// serialised calls may keep its answer in a static buffer. The loop thread never waits for
// that lock (the thread inside the callback may be waiting for the loop): a start made on
// the loop thread while another thread is inside the callback does without it and takes
// the servers the previous start obtained.
//
// Lock: the servers' lock, which comes before the loop's and the resolver's (core/lock.h).
// A start holds its turn from the call until it has compared and stored what it got, so
// the previous start is always the one whose call came last.
#pragma once

#include <pthread.h>

#include "dns/servers.h"

namespace vexo::dns {

// One start's turn at the server callback, held from construction to destruction.
class ServersTurn {
 public:
  // Waits for the turn; on the loop thread takes it only if no other thread has it.
  ServersTurn();
  ~ServersTurn();
  ServersTurn(const ServersTurn &) = delete;
  ServersTurn &operator=(const ServersTurn &) = delete;

  // False on the loop thread while another thread is inside the callback: this start may
  // not call it.
  bool held() const { return lock_ != nullptr; }

 private:
  pthread_mutex_t *lock_;
};

// Calls the server callback into *servers; false when there is none, it fails, or it
// names no server. The caller holds a turn and not the resolver's lock.
bool ask_servers(Servers *servers);

}  // namespace vexo::dns
