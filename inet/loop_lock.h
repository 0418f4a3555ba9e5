// inet/loop_lock.h: taking the loop's lock from another subsystem of the library, and
// asking whether the loop's descriptor sets may still hold a descriptor and whether the
// caller is the loop's thread.
//
// The loop runs every callback with its recursive lock held. A client that has a lock of
// its own and is called back by the loop (the DNS resolver) must never wait for the loop's
// lock while holding its own in any thread but the loop's.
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

// True while the loop has built descriptor sets that it has not yet dispatched (it may be
// waiting on them in select): a descriptor closed now could be among them. False before
// the loop starts. The caller holds the loop's lock.
bool sets_pending();

}  // namespace vexo::inet
