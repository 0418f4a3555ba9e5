// dns/loop_work.h: what ending a run asks of the loop, done once the resolver's lock is
// released (private to dns/).
//
// A run that ends leaves its tick timer and socket watcher registered and its socket
// open; the path that ended it notes them in a Retired and hands that to retire() after
// releasing the resolver's lock. retire() deletes the timer and gives the watcher and its
// socket back to the loop, which closes the socket when no select of its can still be
// waiting on it (inet/loop_interface.h).
//
// Lock: retire() takes the loop's lock, so it is called without the resolver's, except on
// the loop thread, which holds the loop's lock already (core/lock.h).
#pragma once

#include <vexo/inet.h>

#include "inet/loop_interface.h"

namespace vexo::dns {

struct Retired {
  int timer_handle = -1;  // -1: none
  int sock_handle = -1;
  int fd = -1;
};

inline void retire(const Retired &retired) {
  if (retired.timer_handle != -1) inet_del_timer(retired.timer_handle);
  inet::retire_socket(retired.sock_handle, retired.fd);
}

}  // namespace vexo::dns
