// dns/lookup.h: the lookup record, one per key, and the operations on it (private to dns/).
//
// A lookup is open while it has a socket (fd >= 0); then its socket watcher and its tick
// timer are registered with the loop. Closing deletes both from the loop before the
// socket is closed (by the loop thread), so the loop never calls back for a descriptor
// that has been closed, nor waits on one.
//
// Lock: every field of every lookup, and the list, are guarded by the resolver's lock
// (dns/resolver.h), which is always taken after the loop's. All functions here expect
// both to be held.
#pragma once

#include <stdint.h>

#include <vexo/dns.h>
#include <vexo/list.h>

namespace vexo::dns {

// Destinations of one run: the three servers and the two fallback resolvers.
constexpr int kMaxDestinations = 5;

// A query of the current run: where it went and the ID it carried.
struct SentQuery {
  uint32_t destination;
  uint16_t id;
};

struct Lookup {
  list_head node;  // first: a link's address is the record's address
  int fd;          // -1 when closed
  int sock_handle;
  int timer_handle;
  int8_t pending;  // queries of this run sent and not yet answered
  const char *name;  // the caller's whole name, kept just past the record
  int question_len;
  int stamp;       // uptime seconds of the run's start or its last accepted answer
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
// A new record for the key at the front of the list, or nullptr without memory.
Lookup *create_lookup(const char *name, dns_success_cb on_success, dns_failure_cb on_failure,
                      void *user);
// The next address to hand out, or 0 if there is none, none left, or they are too old.
uint32_t next_address(Lookup &lookup);
// Deletes the tick timer and the socket watcher, then has the loop thread close the
// socket in its next timer pass; forgets the run. The lookup is closed at once.
void close_lookup(Lookup &lookup);
// Ends the current run and empties the lookup for a new run of the same key; an open
// lookup keeps its socket and watcher, and only its tick timer goes.
void restart_lookup(Lookup &lookup);
// Closes, unlinks and frees the record.
void free_lookup(Lookup *lookup);

}  // namespace vexo::dns
