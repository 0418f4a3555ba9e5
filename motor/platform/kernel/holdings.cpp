// holdings.cpp: everything the module holds in the test kernel, gathered in one record
// so that a test can check that an unload (or a skipped motor) gave it all back.
#include "../kernel_control.h"
#include "internal.h"

namespace tiltpan::platform {

Holdings holdings() {
  return {live_regions(),     live_cdevs(),      live_classes(), live_nodes(),
          live_allocations(), requested_lines(), armed_timers(), busy_works()};
}

}  // namespace tiltpan::platform
