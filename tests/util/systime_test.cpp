// System time and the RTC device, with no stand-in callbacks ever registered in this process.

#include <fcntl.h>

#include <array>
#include <climits>
#include <string>
#include <vector>

#include "util/systime_fixture.h"

namespace vexo::test {
namespace {

testing::Environment *const g_guard = testing::AddGlobalTestEnvironment(new WithoutClockPrivilege);

constexpr const char *kNodes[] = {"/dev/rtc", "/dev/rtc0", "/dev/misc/rtc"};

// How each of the three nodes answers open (0: it opens) and which one should be used.
struct NodeCase {
  const char *what;
  std::array<int, 3> errors;
  int used;  // index into kNodes, -1 for none
};

constexpr NodeCase kNodeCases[] = {
    {"only /dev/rtc", {0, ENOENT, ENOENT}, 0},
    {"only /dev/rtc0", {ENOENT, 0, ENOENT}, 1},
    {"only /dev/misc/rtc", {ENOENT, ENOENT, 0}, 2},
    {"/dev/rtc refuses access", {EACCES, 0, 0}, 1},
    {"all three", {0, 0, 0}, 0},
    {"none", {ENOENT, ENOENT, ENOENT}, -1},
};

void configure(const NodeCase &c) {
  for (int i = 0; i < 3; ++i) rtc_node_opens(kNodes[i], c.errors[i]);
}

// The nodes were tried in order, up to the one used, each with the given access mode.
void expect_tried_in_order(const NodeCase &c, int access) {
  const auto opens = rtc_opens();
  const int tried = c.used < 0 ? 3 : c.used + 1;
  ASSERT_EQ(static_cast<int>(opens.size()), tried);
  for (int i = 0; i < tried; ++i) {
    EXPECT_EQ(opens[i].path, kNodes[i]);
    EXPECT_EQ(opens[i].access, access);
    EXPECT_TRUE(opens[i].probe) << "opened without date_mutex";
  }
  EXPECT_EQ(opens.back().fd >= 0, c.used >= 0);
}

class SetTime : public SystemTimeTest {};

TEST_F(SetTime, SetsTheClockThenWritesLocalTimeToTheFirstRtcThatOpens) {
  for (const NodeCase &c : kNodeCases) {
    SCOPED_TRACE(c.what);
    rtc_reset();
    clock_settime_reset();
    configure(c);
    EXPECT_EQ(vexo_set_time(kSummerInstant), 0);

    const auto clock = clock_settime_calls();
    ASSERT_EQ(clock.size(), 1u);
    EXPECT_EQ(clock[0].clock, CLOCK_REALTIME);
    EXPECT_EQ(clock[0].seconds, kSummerInstant);
    EXPECT_EQ(clock[0].nanoseconds, 0);
    EXPECT_TRUE(clock[0].probe) << "clock set without date_mutex";

    expect_tried_in_order(c, O_WRONLY);
    const auto ioctls = rtc_ioctls();
    if (c.used < 0) {
      EXPECT_TRUE(ioctls.empty());
      continue;
    }
    ASSERT_EQ(ioctls.size(), 1u);
    EXPECT_EQ(ioctls[0].request, static_cast<unsigned long>(RTC_SET_TIME));
    EXPECT_TRUE(ioctls[0].probe);
    // Summer time in the local zone, but the daylight flag the RTC gets is cleared.
    EXPECT_TRUE(same_time(rtc_stored(), kSummerLocal));
    EXPECT_EQ(rtc_open_descriptors(), 0);
  }
}

TEST_F(SetTime, ARefusedClockLeavesTheRtcAlone) {
  rtc_node_opens("/dev/rtc0", 0);
  clock_settime_fail_with(EPERM);
  EXPECT_EQ(vexo_set_time(kSummerInstant), -1);
  EXPECT_TRUE(rtc_opens().empty());
  EXPECT_FALSE(date_mutex_held());
}

TEST_F(SetTime, ARefusedRtcWriteFailsWithTheClockAlreadySet) {
  rtc_node_opens("/dev/rtc0", 0);
  rtc_ioctls_fail_with(EIO);
  EXPECT_EQ(vexo_set_time(kSummerInstant), -1);
  EXPECT_EQ(clock_settime_calls().size(), 1u);
  EXPECT_EQ(rtc_ioctls().size(), 1u);
  EXPECT_EQ(rtc_open_descriptors(), 0);
}

TEST_F(SetTime, WritesTheZoneInForceAtTheCall) {
  rtc_node_opens("/dev/rtc", 0);
  ASSERT_EQ(vexo_set_time(kSummerInstant), 0);
  use_zone("EST5EDT,M3.2.0,M11.1.0");  // no tzset: the library reads the change itself
  ASSERT_EQ(vexo_set_time(kSummerInstant), 0);
  const rtc_time local = rtc_stored();
  EXPECT_EQ(local.tm_hour, 6);  // 10:30 UTC is 06:30 summer time in New York
  EXPECT_EQ(local.tm_isdst, 0);
}

class Hwclock : public SystemTimeTest {};

struct ReadCase {
  const char *what;
  const char *zone;
  rtc_time rtc;
  int64_t seconds;
};

const ReadCase kReadCases[] = {
    {"summer noon", kCentralEurope, {0, 0, 12, 15, 6, 124, 0, 0, 0}, 1721037600},
    {"winter morning", kCentralEurope, {0, 0, 9, 15, 0, 124, 0, 0, 0}, 1705305600},
    // The weekday, day of year and daylight flag the RTC holds play no part.
    {"stale flags", kCentralEurope, {0, 0, 9, 15, 0, 124, 5, 300, 1}, 1705305600},
    {"zone without summer time", "IST-5:30", {0, 30, 15, 15, 6, 124, 0, 0, 0}, 1721037600},
};

TEST_F(Hwclock, SetsTheClockFromTheRtcsLocalTimeAndGivesTheKernelTheZone) {
  for (const NodeCase &nodes : kNodeCases) {
    if (nodes.used < 0) continue;
    for (const ReadCase &c : kReadCases) {
      SCOPED_TRACE(std::string(nodes.what) + ", " + c.what);
      rtc_reset();
      settimeofday_reset();
      configure(nodes);
      use_zone(c.zone);
      rtc_store(c.rtc);
      EXPECT_EQ(vexo_hwclock_s(), 0);

      expect_tried_in_order(nodes, O_RDONLY);
      const auto ioctls = rtc_ioctls();
      ASSERT_EQ(ioctls.size(), 1u);
      EXPECT_EQ(ioctls[0].request, static_cast<unsigned long>(RTC_RD_TIME));
      EXPECT_EQ(rtc_open_descriptors(), 0);

      // The zone first, on its own, then the time on its own: the libc refuses both at once.
      const auto calls = settimeofday_calls();
      ASSERT_EQ(calls.size(), 2u);
      EXPECT_FALSE(calls[0].has_time);
      EXPECT_TRUE(calls[0].has_zone);
      EXPECT_EQ(calls[0].minutes_west, static_cast<int>(timezone / 60));
      EXPECT_EQ(calls[0].dst_time, 0);
      EXPECT_TRUE(calls[1].has_time);
      EXPECT_FALSE(calls[1].has_zone);
      EXPECT_EQ(calls[1].seconds, c.seconds);
      EXPECT_EQ(calls[1].microseconds, 0);
      EXPECT_TRUE(calls[0].probe && calls[1].probe) << "clock set without date_mutex";
    }
  }
}

struct ZoneCase {
  const char *zone;
  int minutes_west;
};

constexpr ZoneCase kZoneCases[] = {
    {"UTC0", 0},
    {kCentralEurope, -60},  // the standard offset, also in summer
    {"EST5EDT,M3.2.0,M11.1.0", 300},
    {"IST-5:30", -330},
    {"NPT-5:45", -345},
    {"XXX+12:59:59", 779},
    {"XXX-12:59:59", -779},  // truncated towards zero, not rounded down
    {"XXX-0:00:30", 0},
};

TEST_F(Hwclock, ZoneRecordIsTheZoneInForceAtTheCall) {
  rtc_node_opens("/dev/rtc0", 0);
  rtc_store({0, 0, 12, 15, 6, 124, 0, 0, 0});
  for (const ZoneCase &c : kZoneCases) {
    SCOPED_TRACE(c.zone);
    settimeofday_reset();
    use_zone(c.zone);  // no tzset here: a stale timezone would give the previous row's zone
    ASSERT_EQ(vexo_hwclock_s(), 0);
    const auto calls = settimeofday_calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].minutes_west, c.minutes_west);
    EXPECT_EQ(calls[0].dst_time, 0);
  }
}

TEST_F(Hwclock, LeavesTheClockAloneWhenTheRtcCannotBeReadOrConverted) {
  struct Case {
    const char *what;
    int ioctl_error;
    rtc_time rtc;
  };
  std::vector<Case> cases = {
      {"the read is refused", EIO, {0, 0, 12, 15, 6, 124, 0, 0, 0}},
      // One second past the last year a broken-down time can name.
      {"the time has no seconds", 0, {60, 59, 23, 31, 11, INT_MAX, 0, 0, 0}},
  };
  if (sizeof(time_t) == 4) {
    // Past 2038 a 32-bit time_t has no seconds for it: never 1969 instead.
    cases.push_back({"a year past 32-bit time", 0, {0, 0, 12, 15, 6, 140, 0, 0, 0}});
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    rtc_reset();
    settimeofday_reset();
    rtc_node_opens("/dev/rtc", 0);
    rtc_store(c.rtc);
    rtc_ioctls_fail_with(c.ioctl_error);
    EXPECT_EQ(vexo_hwclock_s(), -1);
    EXPECT_TRUE(settimeofday_calls().empty());
    EXPECT_EQ(rtc_open_descriptors(), 0);
  }
}

TEST_F(Hwclock, ARefusedClockIsReported) {
  rtc_node_opens("/dev/rtc", 0);
  rtc_store(kSummerLocal);
  settimeofday_fail_with(EPERM);
  EXPECT_EQ(vexo_hwclock_s(), -1);
}

TEST_F(Hwclock, WithoutRtcOrCallbackLeavesTheClockAloneAndSucceeds) {
  EXPECT_EQ(vexo_hwclock_s(), 0);
  expect_tried_in_order(kNodeCases[5], O_RDONLY);
  EXPECT_TRUE(settimeofday_calls().empty());
}

TEST_F(Hwclock, GivesBackTheSecondSetTimeWrote) {
  const char *const zones[] = {kCentralEurope, "EST5EDT,M3.2.0,M11.1.0", "IST-5:30", "UTC0"};
  const int32_t instants[] = {
      kSummerInstant,
      1705305600,  // winter
      1735689599,  // the last second of a year
      2147483647,  // the last second of 32-bit time
      -14182940,   // before 1970
  };
  rtc_node_opens("/dev/rtc0", 0);
  for (const char *zone : zones) {
    for (const int32_t instant : instants) {
      SCOPED_TRACE(std::string(zone) + " at " + std::to_string(instant));
      settimeofday_reset();
      use_zone(zone);
      ASSERT_EQ(vexo_set_time(instant), 0);
      ASSERT_EQ(vexo_hwclock_s(), 0);
      const auto calls = settimeofday_calls();
      ASSERT_EQ(calls.size(), 2u);
      EXPECT_EQ(calls[1].seconds, instant);
    }
  }
}

int g_set_calls = 0;
int g_get_calls = 0;
int count_set(struct tm *) { return ++g_set_calls; }
int count_get(struct tm *) { return ++g_get_calls, 0; }

TEST_F(SetTime, IncompleteCallbackPairsAreRefusedAndRegisterNothing) {
  const vexo_rtc_callbacks only_set = {count_set, nullptr};
  const vexo_rtc_callbacks only_get = {nullptr, count_get};
  EXPECT_EQ(vexo_rtc_time_callback_init(nullptr), -1);
  EXPECT_EQ(vexo_rtc_time_callback_init(&only_set), -1);
  EXPECT_EQ(vexo_rtc_time_callback_init(&only_get), -1);

  // No node opens: a registered callback would be called now.
  EXPECT_EQ(vexo_set_time(kSummerInstant), 0);
  EXPECT_EQ(vexo_hwclock_s(), 0);
  EXPECT_EQ(g_set_calls, 0);
  EXPECT_EQ(g_get_calls, 0);
  EXPECT_TRUE(settimeofday_calls().empty());
}

}  // namespace
}  // namespace vexo::test
