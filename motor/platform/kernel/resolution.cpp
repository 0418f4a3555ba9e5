// resolution.cpp: hrtimer_resolution, the granularity of the kernel's timers as the
// module reads it at load: 1 ns with high-resolution timers, a tick without them.
#include <atomic>

#include "../kernel_control.h"

extern "C" {
unsigned int hrtimer_resolution = 1;
}

namespace tiltpan::platform {

void set_timer_resolution(unsigned ns) {
  std::atomic_ref(hrtimer_resolution).store(ns, std::memory_order_relaxed);
}

}  // namespace tiltpan::platform
