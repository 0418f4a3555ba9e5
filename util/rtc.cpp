// util/rtc.cpp: the RTC device nodes, the driver's time record, and the stand-in callbacks.
//
// The driver's time record is the first nine fields of the libc's broken-down time; copying
// them field by field keeps the ioctl's record exactly the size its command word says.
// The callback pair is two words written once at start-up and read under date_mutex by the
// system-time functions; each word is stored and loaded whole.

#include "util/rtc.h"

#include <fcntl.h>
#include <linux/rtc.h>
#include <sys/ioctl.h>

static_assert(RTC_RD_TIME == 0x80247009u && RTC_SET_TIME == 0x4024700Au);
static_assert(sizeof(rtc_time) == 9 * sizeof(int));

namespace vexo::util {
namespace {

constexpr const char *kRtcNodes[] = {"/dev/rtc", "/dev/rtc0", "/dev/misc/rtc"};

vexo_set_rtc_cb g_set_rtc = nullptr;
vexo_get_rtc_cb g_get_rtc = nullptr;

}  // namespace

int open_rtc(int access) {
  for (const char *node : kRtcNodes) {
    const int fd = open(node, access | O_CLOEXEC);
    if (fd >= 0) return fd;
  }
  return -1;
}

bool write_rtc(int fd, const tm &local) {
  rtc_time record = {local.tm_sec,  local.tm_min,  local.tm_hour, local.tm_mday, local.tm_mon,
                     local.tm_year, local.tm_wday, local.tm_yday, local.tm_isdst};
  return ioctl(fd, RTC_SET_TIME, &record) == 0;
}

bool read_rtc(int fd, tm &local) {
  rtc_time record = {};
  if (ioctl(fd, RTC_RD_TIME, &record) != 0) return false;
  local.tm_sec = record.tm_sec;
  local.tm_min = record.tm_min;
  local.tm_hour = record.tm_hour;
  local.tm_mday = record.tm_mday;
  local.tm_mon = record.tm_mon;
  local.tm_year = record.tm_year;
  local.tm_wday = record.tm_wday;
  local.tm_yday = record.tm_yday;
  local.tm_isdst = record.tm_isdst;
  return true;
}

vexo_set_rtc_cb registered_set_rtc() { return __atomic_load_n(&g_set_rtc, __ATOMIC_ACQUIRE); }

vexo_get_rtc_cb registered_get_rtc() { return __atomic_load_n(&g_get_rtc, __ATOMIC_ACQUIRE); }

}  // namespace vexo::util

extern "C" VEXO_API int vexo_rtc_time_callback_init(const struct vexo_rtc_callbacks *pair) {
  if (pair == nullptr || pair->set_rtc == nullptr || pair->get_rtc == nullptr) return -1;
  __atomic_store_n(&vexo::util::g_set_rtc, pair->set_rtc, __ATOMIC_RELEASE);
  __atomic_store_n(&vexo::util::g_get_rtc, pair->get_rtc, __ATOMIC_RELEASE);
  return 0;
}
