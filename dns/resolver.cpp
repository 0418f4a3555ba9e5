// dns/resolver.cpp: setting the resolver up, stopping and freeing lookups, the clean-up.
//
// The resolver is set up once, after the loop, and never torn down. Its records are freed
// by dns_query_free and by the clean-up, which every 300 s frees the closed records that
// can serve no more: those holding nothing, handed out or an hour old.
//
// Lock: the resolver's (dns/resolver.h). A stop or free ends the run under it and
// retires the run's loop entries and socket after releasing it; the clean-up frees only
// closed lookups, which have nothing left to retire.

#include <vexo/inet.h>
#include <vexo/sysutil.h>

#include "core/list_walk.h"
#include "dns/lookup.h"
#include "dns/loop_work.h"
#include "dns/resolver.h"
#include "inet/loop_lock.h"

namespace vexo::dns {
namespace {

constinit State g_state{};

}  // namespace

State &state() { return g_state; }

bool initialised() { return g_state.initialised.load(std::memory_order_acquire) != 0; }

void dns_cleanup(void *) {
  const core::Locked locked(&g_state.lock);
  const int now = get_sys_uptime();
  core::for_each_entry<Lookup>(g_state.lookups, [&](Lookup *lookup) {
    if (lookup->fd >= 0) return;
    if (now - lookup->stamp >= DNS_CACHE_SECONDS || lookup->next_index >= lookup->addr_count) {
      (void)free_lookup(lookup);  // closed: nothing to retire
    }
  });
}

}  // namespace vexo::dns

using namespace vexo::dns;

extern "C" VEXO_API int dns_list_init(void) {
  // Before inet_init there is no loop to register with: nothing is set up.
  const vexo::core::Locked loop(vexo::inet::loop_lock());
  if (!loop.held()) return -1;
  if (!initialised()) {
    INIT_LIST_HEAD(&g_state.lookups);
    vexo::core::init_recursive(&g_state.lock);
    vexo::core::init_recursive(&g_state.servers_lock);
    (void)inet_add_timer(dns_cleanup, nullptr, DNS_CLEANUP_SECONDS, INET_TIMER_PERIODIC);
    g_state.initialised.store(1, std::memory_order_release);
  }
  return 0;
}

extern "C" VEXO_API int register_get_dns_server_handle(dns_server_cb callback) {
  g_state.get_servers.store(callback, std::memory_order_release);
  return 0;
}

namespace {

// Closes the key's lookup, and frees it too if asked. -1 if there is none.
int end_lookup(const char *name, dns_success_cb on_success, dns_failure_cb on_failure, void *user,
               bool release) {
  if (name == nullptr || !initialised()) return -1;
  Retired retired;
  {
    const vexo::core::Locked locked(&g_state.lock);
    Lookup *lookup = find_lookup(name, on_success, on_failure, user);
    if (lookup == nullptr) return -1;
    retired = release ? free_lookup(lookup) : close_lookup(*lookup);
  }
  retire(retired);
  return 0;
}

}  // namespace

extern "C" VEXO_API int dns_query_stop(const char *name, dns_success_cb on_success,
                                       dns_failure_cb on_failure, void *user) {
  return end_lookup(name, on_success, on_failure, user, false);
}

extern "C" VEXO_API int dns_query_free(const char *name, dns_success_cb on_success,
                                       dns_failure_cb on_failure, void *user) {
  return end_lookup(name, on_success, on_failure, user, true);
}
