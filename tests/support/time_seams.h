// tests/support/time_seams.h: control of the seams that stand in for setting the clock, for
// the RTC device and for the wall-clock time.
//
// None of them ever sets a clock: clock_settime and settimeofday only record their calls and
// answer as told; the three RTC nodes always open a stand-in (or fail as told), never a real
// device; time returns a chosen second when frozen. Each seam records, with every call,
// whether the probe set by the test held true at that moment (for example, that a lock was
// held). The records are for one calling thread at a time.
#pragma once

#include <linux/rtc.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace vexo::test {

// Evaluated at every call of the clock-setting and RTC seams; its result is recorded.
inline bool (*g_seam_probe)() = nullptr;

// clock_settime seam (seam_clock_settime).
struct ClockSetCall {
  int clock;
  int64_t seconds;
  long nanoseconds;
  bool probe;
};
void clock_settime_reset();
void clock_settime_fail_with(int error);  // 0: succeed
std::vector<ClockSetCall> clock_settime_calls();

// settimeofday seam (seam_settimeofday).
struct TimeOfDayCall {
  bool has_time;
  int64_t seconds;
  int64_t microseconds;
  bool has_zone;
  int minutes_west;
  int dst_time;
  bool probe;
};
void settimeofday_reset();
void settimeofday_fail_with(int error);  // 0: succeed
std::vector<TimeOfDayCall> settimeofday_calls();

// RTC seam (seam_rtc): open of "/dev/rtc", "/dev/rtc0", "/dev/misc/rtc" and the RTC ioctls
// on the descriptors it handed out. Every node fails with ENOENT until told otherwise.
struct RtcOpen {
  std::string path;
  int access;  // flags & O_ACCMODE
  int flags;
  int fd;  // -1 when the open failed
  bool probe;
};
struct RtcIoctl {
  int fd;
  unsigned long request;
  bool probe;
};
void rtc_reset();                                  // all nodes absent, clock cleared, no failure
void rtc_node_opens(const char *path, int error);  // 0: opens; else open fails with error
void rtc_ioctls_fail_with(int error);              // 0: succeed
void rtc_store(const rtc_time &time);              // what RTC_RD_TIME gives
rtc_time rtc_stored();                             // the last RTC_SET_TIME (or rtc_store)
std::vector<RtcOpen> rtc_opens();
std::vector<RtcIoctl> rtc_ioctls();
// Descriptors handed out by the seam that are still open.
int rtc_open_descriptors();

// time seam (seam_time): time() returns the frozen second, or the real time when thawed.
void freeze_time(int64_t seconds);
void thaw_time();

}  // namespace vexo::test
