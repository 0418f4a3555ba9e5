// util/system_time.cpp: setting the system time, and setting it from the real-time clock.
//
// The RTC holds local time: going to it, the instant is broken down in the local zone with the
// daylight flag cleared; coming back, mktime decides the daylight flag itself, so a time
// written and read again gives back the same second in summer as in winter.
//
// Lock: date_mutex, held by each function from start to end, also while it calls the
// application's stand-in callbacks. It is taken with no other lock of the library held
// (core/lock.h).

#include <fcntl.h>
#include <pthread.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <vexo/systime.h>

#include "core/lock.h"
#include "util/rtc.h"

extern "C" {
VEXO_API pthread_mutex_t date_mutex = PTHREAD_MUTEX_INITIALIZER;
}

namespace vexo::util {
namespace {

// The RTC, or else the stand-in, receives the instant as local time, in the zone in force now
// (localtime_r alone keeps whichever zone it first saw).
int store_in_rtc(time_t seconds) {
  tzset();
  tm local = {};
  const int fd = open_rtc(O_WRONLY);
  if (fd >= 0) {
    bool written = false;
    if (localtime_r(&seconds, &local) != nullptr) {
      local.tm_isdst = 0;
      written = write_rtc(fd, local);
    }
    close(fd);
    return written ? 0 : -1;
  }
  const vexo_set_rtc_cb set_rtc = registered_set_rtc();
  if (set_rtc != nullptr && localtime_r(&seconds, &local) != nullptr) set_rtc(&local);
  return 0;
}

// The kernel's zone record: minutes west of UTC, truncated, and no daylight correction.
struct timezone local_zone() {
  // Read afresh: timezone is only as current as the last tzset, and at start-up nothing may
  // have called one yet.
  tzset();
  struct timezone zone = {};
  zone.tz_minuteswest = static_cast<int>(timezone / 60);
  zone.tz_dsttime = 0;
  return zone;
}

// Sets the clock and gives the kernel the zone. The zone goes first and on its own: the libc
// refuses both in one call, and the kernel's first zone-only call after boot may shift the
// clock, which the second call then sets outright.
int set_clock(time_t seconds, const struct timezone &zone) {
  timeval now = {};
  now.tv_sec = seconds;
  if (settimeofday(nullptr, &zone) != 0) return -1;
  return settimeofday(&now, nullptr) == 0 ? 0 : -1;
}

}  // namespace
}  // namespace vexo::util

extern "C" VEXO_API int vexo_set_time(int32_t seconds) {
  const vexo::core::Locked date(&date_mutex);
  timespec now = {};
  now.tv_sec = seconds;
  if (clock_settime(CLOCK_REALTIME, &now) != 0) return -1;
  return vexo::util::store_in_rtc(seconds);
}

extern "C" VEXO_API int vexo_hwclock_s(void) {
  using namespace vexo::util;
  const vexo::core::Locked date(&date_mutex);
  const struct timezone zone = local_zone();
  tm local = {};
  const int fd = open_rtc(O_RDONLY);
  if (fd >= 0) {
    const bool read = read_rtc(fd, local);
    close(fd);
    if (!read) return -1;
  } else {
    const vexo_get_rtc_cb get_rtc = registered_get_rtc();
    if (get_rtc == nullptr || get_rtc(&local) != 0) return 0;
  }
  local.tm_isdst = -1;
  const time_t seconds = mktime(&local);
  // No RTC time lies before 1970: -1 is mktime saying the time has no representation (a year
  // past 2038 with a 32-bit time_t), never a second to set the clock to.
  if (seconds == static_cast<time_t>(-1)) return -1;
  return set_clock(seconds, zone);
}
