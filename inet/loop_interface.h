// inet/loop_interface.h: what the loop offers the library's other subsystems, and all
// they may use of it beyond vexo/inet.h: taking the loop's lock, asking whether the caller
// is the loop's thread, and retiring a socket watcher together with its descriptor.
// The library's other subsystems include no other header of inet/.
//
// Lock: the loop's, whose place in the library's lock order is in core/lock.h.
#pragma once

#include <pthread.h>

namespace vexo::inet {

// The loop's recursive lock, for a core::Locked (core/lock.h). Before inet_init there is
// no lock and nothing to guard: nullptr, and the guard takes nothing.
pthread_mutex_t *loop_lock();

// True in the thread that runs the loop, which holds the loop's lock whenever it runs a
// client's code: such a client must never wait there for a lock whose holder may wait for
// the loop's.
bool on_loop_thread();

// Deletes the socket watcher with handle (-1: none) and closes fd, the descriptor it
// watched, when fd is above 0. The descriptor is closed at once unless the loop's select
// may be waiting on a set that holds it; then it wakes the loop, which closes it as soon
// as that select has returned. Either way the caller no longer owns fd, and once this returns the
// watcher's callback never starts again. Takes the loop's lock when there is a watcher.
void retire_socket(int handle, int fd);

}  // namespace vexo::inet
