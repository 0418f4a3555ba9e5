// tests/support/sysinfo_seam.cpp: sysinfo with an uptime the test can move forward.

#include <dlfcn.h>
#include <sys/sysinfo.h>

#include <atomic>

#include "support/seams.h"

namespace {

std::atomic<long> g_uptime_offset{0};

using sysinfo_fn = int (*)(struct sysinfo *);

sysinfo_fn real_sysinfo() {
  // RTLD_NEXT looks past the object holding this code, so the wrapper below reaches the next
  // sysinfo instead of calling itself; the static limits the lookup to the first call.
  static sysinfo_fn real = reinterpret_cast<sysinfo_fn>(dlsym(RTLD_NEXT, "sysinfo"));
  return real;
}

}  // namespace

namespace vexo::test {

void advance_uptime(long seconds) { g_uptime_offset.fetch_add(seconds); }

void reset_uptime() { g_uptime_offset.store(0); }

}  // namespace vexo::test

extern "C" int sysinfo(struct sysinfo *info) {
  const int result = real_sysinfo()(info);
  // On failure info stays as the real call left it.
  if (result == 0) info->uptime += g_uptime_offset.load();
  return result;
}
