// dns/server_callback.cpp: the server callback's turns and its call (dns/server_callback.h).
//
// Lock: the servers' lock, recursive like the resolver's and set up with it: a callback
// that starts a lookup, which it must not do, calls itself again rather than hang.

#include <atomic>

#include "dns/resolver.h"
#include "dns/server_callback.h"
#include "inet/loop_lock.h"

namespace vexo::dns {

ServersTurn::ServersTurn() : lock_(&state().servers_lock) {
  if (inet::on_loop_thread()) {
    if (pthread_mutex_trylock(lock_) != 0) lock_ = nullptr;
  } else {
    pthread_mutex_lock(lock_);
  }
}

ServersTurn::~ServersTurn() {
  if (lock_ != nullptr) pthread_mutex_unlock(lock_);
}

bool ask_servers(Servers *servers) {
  const dns_server_cb get_servers = state().get_servers.load(std::memory_order_acquire);
  if (get_servers == nullptr) return false;
  if (get_servers(&servers->slot[0], &servers->slot[1], &servers->slot[2]) != 0) return false;
  return servers->any();
}

}  // namespace vexo::dns
