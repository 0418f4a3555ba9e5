// dns/lookup.cpp: finding, creating, closing and freeing lookup records.
//
// A restart keeps an open lookup's socket and its watcher and forgets only the run: the
// answers still on their way carry the IDs of the abandoned run and are dropped like any
// other datagram that is not an answer to the current one.
//
// A record and its key's name are one allocation: the name, whole, lies just past the
// record, so the key compares the caller's string as given, path and all, and a name of
// any length stays a terminated string.
//
// Closing deletes the tick timer and the socket watcher before the socket is closed. The
// loop's lock is held (dns/resolver.h), and a deleted loop entry is never called again,
// so once the descriptor is closed and its number free for another file, no resolver
// callback can still be on its way for it. The socket itself is closed by the loop thread,
// in the timer pass that follows: the loop may already have put the descriptor into the
// set it is about to wait on, and a descriptor closed under select makes the wait fail and
// the loop sleep instead of dispatching. By the timer pass that wait is over, and the next
// set is built without the deleted watcher.
//
// Lock: the caller holds the loop's lock and then the resolver's.

#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <vexo/inet.h>
#include <vexo/sysutil.h>

#include "dns/lookup.h"
#include "dns/resolver.h"

namespace vexo::dns {
namespace {

Lookup *lookup_of(list_head *link) { return reinterpret_cast<Lookup *>(link); }

void close_descriptor(void *fd) { close(static_cast<int>(reinterpret_cast<intptr_t>(fd))); }

// Hands the socket to the loop thread to close; at once if the loop cannot take it.
void close_on_loop_thread(int fd) {
  void *arg = reinterpret_cast<void *>(static_cast<intptr_t>(fd));
  if (inet_add_high_precision_timer(close_descriptor, arg, 1, INET_TIMER_ONESHOT) < 0) close(fd);
}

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
  forget_run(lookup);
}

}  // namespace

Lookup *find_lookup(const char *name, dns_success_cb on_success, dns_failure_cb on_failure,
                    void *user) {
  if (name == nullptr) return nullptr;
  list_head *lookups = &state().lookups;
  for (list_head *link = lookups->next; link != lookups; link = link->next) {
    Lookup *lookup = lookup_of(link);
    if (lookup->on_success == on_success && lookup->on_failure == on_failure &&
        lookup->user == user && strcmp(lookup->name, name) == 0) {
      return lookup;
    }
  }
  return nullptr;
}

Lookup *find_lookup_by_fd(int fd) {
  list_head *lookups = &state().lookups;
  for (list_head *link = lookups->next; link != lookups; link = link->next) {
    if (lookup_of(link)->fd == fd) return lookup_of(link);
  }
  return nullptr;
}

Lookup *create_lookup(const char *name, dns_success_cb on_success, dns_failure_cb on_failure,
                      void *user) {
  const size_t name_bytes = strlen(name) + 1;
  auto *lookup = static_cast<Lookup *>(calloc(1, sizeof(Lookup) + name_bytes));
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

uint32_t next_address(Lookup &lookup) {
  if (lookup.addr_count == 0 || lookup.next_index >= lookup.addr_count) return 0;
  if (get_sys_uptime() - lookup.stamp >= DNS_CACHE_SECONDS) return 0;
  return lookup.addrs[lookup.next_index++];
}

void close_lookup(Lookup &lookup) {
  if (lookup.timer_handle != -1) {
    inet_del_timer(lookup.timer_handle);
    lookup.timer_handle = -1;
  }
  if (lookup.sock_handle != -1) {
    inet_del_socket(lookup.sock_handle);
    lookup.sock_handle = -1;
  }
  // A lookup's socket is never descriptor 0 (the loop could not watch it).
  if (lookup.fd > 0) close_on_loop_thread(lookup.fd);
  lookup.fd = -1;
  forget_run(lookup);
}

void restart_lookup(Lookup &lookup) {
  if (lookup.timer_handle != -1) {
    inet_del_timer(lookup.timer_handle);
    lookup.timer_handle = -1;
  }
  start_afresh(lookup);
}

void free_lookup(Lookup *lookup) {
  close_lookup(*lookup);
  list_del(&lookup->node);
  free(lookup);
}

}  // namespace vexo::dns
