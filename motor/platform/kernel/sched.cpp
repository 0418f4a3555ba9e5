// sched.cpp: cond_resched, where a task that never sleeps lets the others run.
//
// Participating threads run one at a time (timeline.h), so a thread that busy-waits
// keeps everyone else off until it blocks; at cond_resched the threads woken before it
// run first, as on one CPU of a kernel without preemption. In the stepped mode it is where
// a thread that steps from process context waits for the test's next step (clock.cpp).
#include "../kernel_control.h"
#include "internal.h"
#include "timeline.h"

using namespace tiltpan::platform;

extern "C" int cond_resched(void) {
  might_sleep("cond_resched in atomic context");
  std::unique_lock held(timeline_lock());
  if (wait_at_stepped_gate(held)) return 1;
  return yield_locked(held) ? 1 : 0;
}
