// A fixture for the system-time tests: seams reset, a fixed zone, and a guard that refuses
// to run at all while the process could set this machine's clock.
#pragma once

#include <errno.h>
#include <linux/rtc.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <gtest/gtest.h>

#include <vexo/systime.h>

#include "support/time_seams.h"

namespace vexo::test {

// Central European time, with its summer rule: no zone files needed.
constexpr char kCentralEurope[] = "CET-1CEST,M3.5.0,M10.5.0/3";

// 2024-07-15 10:30:45 UTC, a Monday: 12:30:45 summer time in Central Europe.
constexpr int32_t kSummerInstant = 1721039445;
constexpr rtc_time kSummerLocal = {45, 30, 12, 15, 6, 124, 1, 196, 0};

inline bool date_mutex_held() {
  const int result = pthread_mutex_trylock(&date_mutex);
  if (result == 0) pthread_mutex_unlock(&date_mutex);
  return result == EBUSY;
}

// Every suite here runs without CAP_SYS_TIME, so that a call a seam misses fails with EPERM
// instead of moving this machine's clock.
class WithoutClockPrivilege : public testing::Environment {
 public:
  void SetUp() override {
    constexpr unsigned long long kSysTime = 1ull << 25;  // CAP_SYS_TIME
    FILE *status = fopen("/proc/self/status", "r");
    ASSERT_NE(status, nullptr);
    char line[256];
    unsigned long long effective = ~0ull;
    while (fgets(line, sizeof line, status) != nullptr) {
      if (sscanf(line, "CapEff: %llx", &effective) == 1) break;
    }
    fclose(status);
    if (effective & kSysTime) {
      GTEST_FAIL() << "this suite may change the clock: run it without CAP_SYS_TIME "
                      "(setpriv --bounding-set -sys_time ...)";
    }
  }
};

// Sets TZ only; the library must notice the change itself.
inline void use_zone(const char *zone) { setenv("TZ", zone, 1); }

class SystemTimeTest : public testing::Test {
 protected:
  void SetUp() override {
    clock_settime_reset();
    settimeofday_reset();
    rtc_reset();
    use_zone(kCentralEurope);
    g_seam_probe = date_mutex_held;
  }
  void TearDown() override {
    EXPECT_FALSE(date_mutex_held()) << "date_mutex left locked";
    EXPECT_EQ(rtc_open_descriptors(), 0) << "an RTC descriptor was left open";
    g_seam_probe = nullptr;
  }
};

inline bool same_time(const rtc_time &a, const rtc_time &b) {
  return a.tm_sec == b.tm_sec && a.tm_min == b.tm_min && a.tm_hour == b.tm_hour &&
         a.tm_mday == b.tm_mday && a.tm_mon == b.tm_mon && a.tm_year == b.tm_year &&
         a.tm_wday == b.tm_wday && a.tm_yday == b.tm_yday && a.tm_isdst == b.tm_isdst;
}

}  // namespace vexo::test
