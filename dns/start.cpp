// dns/start.cpp: starting a lookup: the held address, or a new run of queries.
//
// The server callback names up to three servers at each start. While they are the three
// the previous start of any key obtained, a key's held addresses are handed out one per
// start, without a query; once they change, the start that sees the change queries again.
// A run sends one query to each server and to each fallback resolver not among them, all
// from one socket, then registers that socket and a one-second tick with the loop. A
// restart of an open lookup sends from the socket it has.
//
// The fallback resolvers are a build setting: loopback addresses in every build but the
// product's.
//
// Lock order: the loop's lock, then the resolver's (dns/resolver.h). Failures of the
// start itself are reported here, in the caller's thread, with both held.

#include <arpa/inet.h>
#include <netinet/in.h>

#include <vexo/inet.h>

#include "dns/lookup.h"
#include "dns/query.h"
#include "dns/resolver.h"

namespace vexo::dns {
namespace {

const char *const dns_fallback_servers[] = {VEXO_DNS_PRIMARY, VEXO_DNS_SECONDARY, nullptr};

struct Servers {
  uint32_t slot[3];
  bool operator==(const Servers &other) const {
    return slot[0] == other.slot[0] && slot[1] == other.slot[1] && slot[2] == other.slot[2];
  }
};

// A dotted quad that names a usable host is its own answer: not 0.x, 127.x or 240.x up.
bool literal_address(const char *name, uint32_t *address) {
  in_addr parsed;
  if (inet_pton(AF_INET, name, &parsed) != 1) return false;
  const uint8_t first_octet = reinterpret_cast<const uint8_t *>(&parsed.s_addr)[0];
  if (first_octet == 0 || first_octet == 127 || first_octet >= 240) return false;
  *address = parsed.s_addr;
  return true;
}

bool ask_servers(Servers *servers) {
  const dns_server_cb get_servers = state().get_servers.load(std::memory_order_acquire);
  if (get_servers == nullptr) return false;
  if (get_servers(&servers->slot[0], &servers->slot[1], &servers->slot[2]) != 0) return false;
  return servers->slot[0] != 0 || servers->slot[1] != 0 || servers->slot[2] != 0;
}

void send_one(Lookup &lookup, const char *name, uint32_t destination) {
  uint16_t id = 0;
  const int sent = lookup.fd < 0 ? open_and_send_query(name, destination, &lookup.fd, &id)
                                 : send_query(name, destination, lookup.fd, &id);
  if (sent != 0) return;
  ++lookup.pending;
  lookup.sent[lookup.sent_count++] = {destination, id};
}

void send_run(Lookup &lookup, const char *name, const Servers &servers) {
  for (uint32_t server : servers.slot) {
    if (server != 0) send_one(lookup, name, server);
  }
  for (const char *const *text = dns_fallback_servers; *text != nullptr; ++text) {
    in_addr fallback;
    if (inet_pton(AF_INET, *text, &fallback) != 1) continue;
    const uint32_t address = fallback.s_addr;
    if (address == servers.slot[0] || address == servers.slot[1] || address == servers.slot[2]) {
      continue;
    }
    send_one(lookup, name, address);
  }
}

// Sends the run's queries and registers it with the loop (a restarted lookup's socket is
// registered already). Returns 0 or the failure code.
int open_run(Lookup &lookup, const char *name, const Servers &servers) {
  send_run(lookup, name, servers);
  if (lookup.sent_count == 0) return DNS_ERR_SEND;
  if (lookup.sock_handle == -1) {
    lookup.sock_handle = inet_add_socket(lookup.fd, dns_on_readable, nullptr, nullptr);
    if (lookup.sock_handle == -1) return DNS_ERR_ADD_SOCKET;
  }
  lookup.timer_handle = inet_add_timer(dns_on_tick, &lookup, 1, INET_TIMER_PERIODIC);
  if (lookup.timer_handle == -1) return DNS_ERR_ADD_TIMER;
  return 0;
}

void report(dns_failure_cb on_failure, void *user, int code) {
  if (on_failure != nullptr) on_failure(user, code);
}

}  // namespace
}  // namespace vexo::dns

using namespace vexo::dns;

extern "C" VEXO_API int dns_query_start(const char *name, dns_success_cb on_success,
                                        dns_failure_cb on_failure, void *user) {
  if (name == nullptr || on_success == nullptr || !initialised()) {
    report(on_failure, user, DNS_ERR_PARAM);
    return 0;
  }
  uint32_t literal = 0;
  if (literal_address(name, &literal)) {
    on_success(literal, user);
    return 0;
  }

  Locked locked;
  State &s = state();
  Servers servers = {};
  if (!ask_servers(&servers)) {
    s.last_servers[0] = s.last_servers[1] = s.last_servers[2] = 0;
    report(on_failure, user, DNS_ERR_NO_SERVER);
    return 0;
  }
  const Servers last = {{s.last_servers[0], s.last_servers[1], s.last_servers[2]}};
  const bool same_servers = servers == last;
  if (!same_servers) {
    for (int i = 0; i < 3; ++i) s.last_servers[i] = servers.slot[i];
  }

  Lookup *lookup = find_lookup(name, on_success, on_failure, user);
  if (lookup == nullptr) {
    lookup = create_lookup(name, on_success, on_failure, user);
    if (lookup == nullptr) {
      report(on_failure, user, DNS_ERR_NOMEM);
      return 0;
    }
  } else {
    const uint32_t held = same_servers ? next_address(*lookup) : 0;
    if (held != 0) {
      on_success(held, user);
      return 0;
    }
    restart_lookup(*lookup);
  }

  const int code = open_run(*lookup, name, servers);
  if (code != 0) {
    close_lookup(*lookup);
    report(on_failure, user, code);
  }
  return 0;
}
