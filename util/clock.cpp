// util/clock.cpp: the library's two time sources.

#include <sys/sysinfo.h>
#include <time.h>

#include <vexo/sysutil.h>

extern "C" VEXO_API int64_t vexo_get_us(void) {
  timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + static_cast<int64_t>(now.tv_nsec) / 1000;
}

extern "C" VEXO_API int get_sys_uptime(void) {
  struct sysinfo info = {};
  sysinfo(&info);
  return static_cast<int>(info.uptime);
}
