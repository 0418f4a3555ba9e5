// dns/lookup.cpp: finding, creating, closing and freeing lookup records, and where a
// start of a key begins (start_point).
//
// A restart keeps an open lookup's socket and its watcher and forgets only the run: the
// answers still on their way carry the IDs of the abandoned run and are dropped like any
// other datagram that is not an answer to the current one.
//
// A record and its key's name are one allocation: the name, whole, lies just past the
// record, so the key compares the caller's string as given, path and all, and a name of
// any length stays a terminated string.
//
// Closing a run notes its loop entries and socket for retiring once the resolver's lock
// is released (dns/loop_work.h). An entry that the run's start is still registering, and
// a socket whose watcher it is, are that start's to retire, and are not noted.
//
// Lock: the caller holds the resolver's lock.

#include <stdint.h>
#include <string.h>

#include <vexo/sysutil.h>

#include "core/alloc.h"
#include "core/list_walk.h"
#include "dns/lookup.h"
#include "dns/resolver.h"

namespace vexo::dns {
namespace {

uintptr_t next_run() {
  uintptr_t &last = state().last_run;
  if (++last == 0) ++last;  // 0 is no run
  return last;
}

// A handle to retire: none while the start of the run is still registering the entry.
int registered(int handle) { return handle == kRegistering ? -1 : handle; }

void forget_run(Lookup &lookup) {
  lookup.sent_count = 0;
  memset(lookup.sent, 0, sizeof lookup.sent);
}

// Empties the lookup for a new run; its socket, if it has one, stays.
void start_afresh(Lookup &lookup) {
  lookup.pending = 0;
  lookup.next_index = 0;
  lookup.addr_count = 0;
  memset(lookup.addrs, 0, sizeof lookup.addrs);
  lookup.stamp = get_sys_uptime();
  lookup.ticks_left = DNS_QUERY_TICKS;
  lookup.run = next_run();
  forget_run(lookup);
}

// A new record for the key at the front of the list, or nullptr without memory.
Lookup *create_lookup(const char *name, dns_success_cb on_success, dns_failure_cb on_failure,
                      void *user) {
  const size_t name_bytes = strlen(name) + 1;
  auto *lookup = static_cast<Lookup *>(core::allocate_zeroed(sizeof(Lookup) + name_bytes));
  if (lookup == nullptr) return nullptr;
  char *kept_name = reinterpret_cast<char *>(lookup + 1);
  memcpy(kept_name, name, name_bytes);
  lookup->name = kept_name;
  lookup->question_len = dns_query_field_length(name);
  lookup->on_success = on_success;
  lookup->on_failure = on_failure;
  lookup->user = user;
  lookup->fd = -1;
  lookup->sock_handle = -1;
  lookup->timer_handle = -1;
  start_afresh(*lookup);
  list_add(&lookup->node, &state().lookups);
  return lookup;
}

// Ends the current run and empties the lookup for a new run of the same key; an open
// lookup keeps its socket, watcher and tick timer, unless their registration is still
// under way: then they stay with the start registering them, and the new run opens a
// socket of its own.
void restart_lookup(Lookup &lookup) {
  if (lookup.sock_handle == kRegistering) {
    lookup.sock_handle = -1;
    lookup.fd = -1;
  }
  if (lookup.timer_handle == kRegistering) lookup.timer_handle = -1;
  start_afresh(lookup);
}

}  // namespace

Lookup *find_lookup(const char *name, dns_success_cb on_success, dns_failure_cb on_failure,
                    void *user) {
  if (name == nullptr) return nullptr;
  return core::find_entry<Lookup>(state().lookups, [&](const Lookup &lookup) {
    return lookup.on_success == on_success && lookup.on_failure == on_failure &&
           lookup.user == user && strcmp(lookup.name, name) == 0;
  });
}

Lookup *find_lookup_by_fd(int fd) {
  return core::find_entry<Lookup>(state().lookups,
                                  [&](const Lookup &lookup) { return lookup.fd == fd; });
}

Lookup *find_lookup_by_run(uintptr_t run) {
  if (run == 0) return nullptr;
  return core::find_entry<Lookup>(state().lookups,
                                  [&](const Lookup &lookup) { return lookup.run == run; });
}

uint32_t next_address(Lookup &lookup) {
  if (lookup.addr_count == 0 || lookup.next_index >= lookup.addr_count) return 0;
  if (get_sys_uptime() - lookup.stamp >= DNS_CACHE_SECONDS) return 0;
  return lookup.addrs[lookup.next_index++];
}

Retired close_lookup(Lookup &lookup) {
  Retired retired;
  retired.timer_handle = registered(lookup.timer_handle);
  retired.sock_handle = registered(lookup.sock_handle);
  // A lookup's socket is never descriptor 0 (the loop could not watch it).
  if (lookup.fd > 0 && lookup.sock_handle != kRegistering) retired.fd = lookup.fd;
  lookup.timer_handle = -1;
  lookup.sock_handle = -1;
  lookup.fd = -1;
  lookup.run = 0;
  forget_run(lookup);
  return retired;
}

Retired free_lookup(Lookup *lookup) {
  const Retired retired = close_lookup(*lookup);
  list_del(&lookup->node);
  core::release(lookup);
  return retired;
}

StartPoint start_point(const char *name, dns_success_cb on_success, dns_failure_cb on_failure,
                       void *user, bool same_servers) {
  StartPoint point;
  Lookup *lookup = find_lookup(name, on_success, on_failure, user);
  if (lookup == nullptr) {
    point.lookup = create_lookup(name, on_success, on_failure, user);
    return point;
  }
  point.held = same_servers ? next_address(*lookup) : 0;
  if (point.held != 0) return point;
  restart_lookup(*lookup);
  point.lookup = lookup;
  return point;
}

}  // namespace vexo::dns
