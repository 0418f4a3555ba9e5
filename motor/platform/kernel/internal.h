// internal.h: what the parts of the test kernel share among themselves.
#ifndef TILTPAN_PLATFORM_INTERNAL_H
#define TILTPAN_PLATFORM_INTERNAL_H

#include <cstdint>
#include <mutex>

namespace tiltpan::platform {

// True while this thread runs a timer handler (hard-interrupt context).
bool in_irq();
void set_in_irq(bool value);
// Atomic context other than a handler: interrupts masked or a spinlock held.
void enter_atomic();
void leave_atomic();
// Records a warning unless this thread may sleep.
void might_sleep(const char *what);
void warn(const char *what);

// In the stepped mode, waits until the test fires the next step; false at once in the
// other modes. The timeline's lock is held.
bool wait_at_stepped_gate(std::unique_lock<std::mutex> &held);

int live_allocations();
int live_classes();
int live_cdevs();
int live_regions();
int live_nodes();

}  // namespace tiltpan::platform

#endif  // TILTPAN_PLATFORM_INTERNAL_H
