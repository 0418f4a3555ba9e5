// dns/loop_work.h: what ending a run asks of the loop, done once the resolver's lock is
// released (private to dns/).
//
// A run that ends leaves its tick timer and socket watcher registered and its socket
// open; the path that ended it notes them in a Retired and hands that to retire() after
// releasing the resolver's lock. retire() deletes the timer and the watcher first: once
// inet_del_socket returns, the watcher's callback is not running and never starts again,
// so when the socket is then closed, and its number free for another file, no
// dns_on_readable can still come for it. The socket is closed at once unless the loop may
// be waiting on a set that holds it; then the loop thread closes it in its next timer pass.
//
// Lock: retire() takes the loop's lock and must be called without the resolver's, except
// on the loop thread, which holds the loop's lock already.
#pragma once

namespace vexo::dns {

struct Retired {
  int timer_handle = -1;  // -1: none
  int sock_handle = -1;
  int fd = -1;
};

void retire(const Retired &retired);

}  // namespace vexo::dns
