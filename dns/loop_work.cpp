// dns/loop_work.cpp: deleting an ended run's loop entries and closing its socket.
//
// A socket is closed at once whenever no descriptor set of the loop can still hold it:
// the loop has not started, or it is not between building its sets and dispatching them.
// Otherwise closing it could make the loop's select fail (or wait on the number's next
// file), so the loop thread closes it in its next timer pass, after that select.
//
// Lock: the loop's lock, taken here; never the resolver's (dns/loop_work.h).

#include <stdint.h>
#include <unistd.h>

#include <vexo/inet.h>

#include "core/lock.h"
#include "dns/loop_work.h"
#include "inet/loop_interface.h"

namespace vexo::dns {
namespace {

void close_descriptor(void *fd) { close(static_cast<int>(reinterpret_cast<intptr_t>(fd))); }

void close_socket(int fd) {
  const core::Locked loop(inet::loop_lock());
  if (inet::sets_pending()) {
    void *arg = reinterpret_cast<void *>(static_cast<intptr_t>(fd));
    if (inet_add_high_precision_timer(close_descriptor, arg, 1, INET_TIMER_ONESHOT) >= 0) return;
  }
  close(fd);
}

}  // namespace

void retire(const Retired &retired) {
  if (retired.timer_handle != -1) inet_del_timer(retired.timer_handle);
  if (retired.sock_handle != -1) inet_del_socket(retired.sock_handle);
  if (retired.fd > 0) close_socket(retired.fd);
}

}  // namespace vexo::dns
