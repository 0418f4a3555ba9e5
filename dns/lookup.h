// dns/lookup.h: the lookup record, one per key, and the operations on it (private to dns/).
//
// A lookup is open while it has a socket (fd >= 0). Each run has a serial number, which
// its tick timer carries: a tick finds its run by that number, so a tick of a run that has
// ended finds nothing, even before its timer is deleted. A run's watcher is registered by
// the start that began it after it has released the resolver's lock; until that start has
// noted its watcher and timer, their handles read kRegistering, and a path that ends the
// run leaves the socket, if the start registers it, to that start, which then retires
// what it registered. Ending a run only notes its loop entries and socket
// (dns/loop_work.h).
//
// Lock: every field of every lookup, and the list, are guarded by the resolver's lock
// (dns/resolver.h). All functions here expect it to be held, and call nothing of the loop.
#pragma once

#include <stdint.h>

#include <vexo/dns.h>
#include <vexo/list.h>

#include "dns/loop_work.h"

namespace vexo::dns {

// Destinations of one run: the three servers and the two fallback resolvers.
constexpr int kMaxDestinations = 5;

// The handle of a loop entry that the start of the lookup's run is registering.
constexpr int kRegistering = -2;

// A query of the current run: where it went and the ID it carried.
struct SentQuery {
  uint32_t destination;
  uint16_t id;
};

struct Lookup {
  list_head node;    // its list's link (core/list_walk.h)
  int fd;            // -1 when closed
  int sock_handle;   // -1: none; or kRegistering
  int timer_handle;  // -1: none; or kRegistering
  uintptr_t run;     // the current run's serial; 0 when closed
  int8_t pending;    // queries of this run sent and not yet answered
  const char *name;  // the caller's whole name, kept just past the record
  int question_len;
  int stamp;  // uptime seconds of the run's start or its last accepted answer
  int ticks_left;
  uint32_t next_index;
  uint32_t addr_count;
  uint32_t addrs[DNS_MAX_ADDRS];
  dns_success_cb on_success;
  dns_failure_cb on_failure;
  void *user;
  int sent_count;
  SentQuery sent[kMaxDestinations];
};

// The record for the key, or nullptr (also for a NULL name).
Lookup *find_lookup(const char *name, dns_success_cb on_success, dns_failure_cb on_failure,
                    void *user);
// The open record whose socket is fd, or nullptr.
Lookup *find_lookup_by_fd(int fd);
// The record whose current run has this serial, or nullptr (also for 0).
Lookup *find_lookup_by_run(uintptr_t run);
// The next address to hand out, or 0 if there is none, none left, or they are too old.
uint32_t next_address(Lookup &lookup);
// Closes the lookup and forgets its run; returns what is left to retire.
Retired close_lookup(Lookup &lookup);
// Closes, unlinks and frees the record; returns what is left to retire.
Retired free_lookup(Lookup *lookup);

// Where a start of a key begins: an address the key holds, or its record ready for a run.
struct StartPoint {
  uint32_t held = 0;         // an address to hand out at once; no run
  Lookup *lookup = nullptr;  // without held: the record for a new run; nullptr without memory
};
// The one call a start makes for its key. While the servers are the previous start's
// (same_servers), a held address that is still fresh is handed out; otherwise the record,
// new at the front of the list or emptied for a new run (an open one keeps its socket,
// watcher and tick timer, unless their registration is still under way; the new run
// replaces the timer).
StartPoint start_point(const char *name, dns_success_cb on_success, dns_failure_cb on_failure,
                       void *user, bool same_servers);

}  // namespace vexo::dns
