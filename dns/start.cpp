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
// Lock: the start asks for its servers in its turn at the server callback, without the
// resolver's lock (dns/server_callback.h), and decides and sends under the resolver's
// lock alone (dns/resolver.h). Adding a watcher takes the loop's lock, which comes before
// the resolver's (core/lock.h): so, without either, the start retires what a restart
// ended and registers the new run's watcher, then takes the resolver's lock again to note
// it and add the tick, unless the run ended meanwhile (stopped, freed, restarted, or
// answered and closed on the loop thread): then the watcher and socket are its own to
// retire. A timer add takes only the loop's intake lock, which may be taken under the
// resolver's. The outcome of the start itself is reported last, in the caller's thread,
// with no lock held.

#include <arpa/inet.h>
#include <netinet/in.h>

#include <vexo/inet.h>

#include "dns/lookup.h"
#include "dns/loop_work.h"
#include "dns/query.h"
#include "dns/resolver.h"
#include "dns/server_callback.h"
#include "dns/servers.h"

namespace vexo::dns {
namespace {

const char *const dns_fallback_servers[] = {VEXO_DNS_PRIMARY, VEXO_DNS_SECONDARY, nullptr};

// A dotted quad that names a usable host is its own answer: not 0.x, 127.x or 240.x up.
bool literal_address(const char *name, uint32_t *address) {
  in_addr parsed;
  if (inet_pton(AF_INET, name, &parsed) != 1) return false;
  const uint8_t first_octet = reinterpret_cast<const uint8_t *>(&parsed.s_addr)[0];
  if (first_octet == 0 || first_octet == 127 || first_octet >= 240) return false;
  *address = parsed.s_addr;
  return true;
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
    if (!servers.contains(address)) send_one(lookup, name, address);
  }
}

// What a start does once the resolver's lock is released.
struct Plan {
  uint32_t address = 0;          // a held address to report, or 0
  int code = 0;                  // a failure to report, or 0
  Retired retired;               // what the new run ended or failed with
  uintptr_t run = 0;             // a run to register, or 0
  int fd = -1;                   // its socket
  bool register_socket = false;  // a restarted run keeps its watcher
};

Plan failed(Plan plan, int code) {
  plan.code = code;
  return plan;
}

// Under the resolver's lock: everything a start decides and sends, for the servers the
// callback gave (nullptr: none).
Plan plan_start(const char *name, dns_success_cb on_success, dns_failure_cb on_failure, void *user,
                const Servers *given) {
  Plan plan;
  State &s = state();
  if (given == nullptr) {
    s.last_servers = {};
    return failed(plan, DNS_ERR_NO_SERVER);
  }
  const Servers servers = *given;
  const bool same_servers = servers == s.last_servers;
  s.last_servers = servers;

  const StartPoint point = start_point(name, on_success, on_failure, user, same_servers);
  if (point.held != 0) {
    plan.address = point.held;
    return plan;
  }
  if (point.lookup == nullptr) return failed(plan, DNS_ERR_NOMEM);
  Lookup *lookup = point.lookup;

  send_run(*lookup, name, servers);
  if (lookup->sent_count == 0) {
    plan.retired = close_lookup(*lookup);
    return failed(plan, DNS_ERR_SEND);
  }
  plan.retired.timer_handle = lookup->timer_handle;  // a restarted run's; the new run adds its own
  lookup->timer_handle = kRegistering;
  plan.register_socket = lookup->sock_handle == -1;
  if (plan.register_socket) lookup->sock_handle = kRegistering;
  plan.run = lookup->run;
  plan.fd = lookup->fd;
  return plan;
}

// Registers the planned run's watcher without the resolver's lock, then, if the run is
// still current, notes it and adds the run's tick. Returns 0 or the failure code.
int register_run(const Plan &plan) {
  const int sock_handle =
      plan.register_socket ? inet_add_socket(plan.fd, dns_on_readable, nullptr, nullptr) : -1;
  Retired retired;
  int code = 0;
  {
    const core::Locked locked(&state().lock);
    Lookup *lookup = find_lookup_by_run(plan.run);
    if (lookup == nullptr) {  // the run ended meanwhile: its watcher and socket go
      if (plan.register_socket) retired = {-1, sock_handle, plan.fd};
    } else {
      if (plan.register_socket) lookup->sock_handle = sock_handle;
      lookup->timer_handle = -1;
      if (lookup->sock_handle == -1) {
        code = DNS_ERR_ADD_SOCKET;
      } else {
        void *run = reinterpret_cast<void *>(plan.run);
        lookup->timer_handle = inet_add_timer(dns_on_tick, run, 1, INET_TIMER_PERIODIC);
        if (lookup->timer_handle == -1) code = DNS_ERR_ADD_TIMER;
      }
      if (code != 0) retired = close_lookup(*lookup);
    }
  }
  retire(retired);
  return code;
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

  Plan plan;
  {
    const ServersTurn turn;
    Servers servers = {};
    bool given = turn.held() && ask_servers(&servers);
    const vexo::core::Locked locked(&state().lock);
    if (!turn.held()) {  // on the loop thread, while another thread asks
      servers = state().last_servers;
      given = servers.any();
    }
    plan = plan_start(name, on_success, on_failure, user, given ? &servers : nullptr);
  }
  retire(plan.retired);
  if (plan.run != 0) {
    const int code = register_run(plan);
    if (code != 0) plan = failed(plan, code);
  }
  if (plan.address != 0) on_success(plan.address, user);
  if (plan.code != 0) report(on_failure, user, plan.code);
  return 0;
}
