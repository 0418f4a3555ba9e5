// util/clock.cpp: the library's two time sources.
//
// Uptime comes from the boot-time clock, with its seconds rounded up whenever there are
// nanoseconds: exactly what sysinfo reports as uptime, which the kernel derives from the
// same clock in the same way, at a fraction of the cost where the clock is in the vDSO.

#include <time.h>

#include <vexo/sysutil.h>

extern "C" VEXO_API int64_t vexo_get_us(void) {
  timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + static_cast<int64_t>(now.tv_nsec) / 1000;
}

extern "C" VEXO_API int get_sys_uptime(void) {
  timespec now = {};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<int>(now.tv_sec + (now.tv_nsec != 0 ? 1 : 0));
}
