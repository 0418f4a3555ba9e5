// The stand-in RTC callbacks: used where no RTC node opens, called with date_mutex held.

#include <string.h>

#include "util/systime_fixture.h"

namespace vexo::test {
namespace {

// Drives vexo_set_time and vexo_hwclock_s through a registered pair of callbacks and looks at what
// crosses in both directions. The set callback stores the local time it is given in g_stand_in and
// the get callback hands that record back, so one test can send an instant out and compare it with
// what returns. The fixture clears the record and registers the pair anew before each test. A
// second pair only counts its calls, to show which registration is in force.
testing::Environment *const g_guard = testing::AddGlobalTestEnvironment(new WithoutClockPrivilege);

// Two pointers without padding, set_rtc first. The callbacks share one signature, so a swapped
// order would still compile with the brace initialisers below.
static_assert(sizeof(vexo_rtc_callbacks) == 2 * sizeof(void *));
static_assert(offsetof(vexo_rtc_callbacks, set_rtc) == 0 &&
              offsetof(vexo_rtc_callbacks, get_rtc) == sizeof(void *));

// The application's battery clock behind the callbacks.
struct StandIn {
  struct tm stored;
  int get_result;
  int set_calls;
  int get_calls;
  bool cleared_on_entry;  // get_rtc was handed a cleared record
  bool locked;            // date_mutex was held at every call
};
StandIn g_stand_in;

int stand_in_set(struct tm *local) {
  ++g_stand_in.set_calls;
  // Once a call comes without the mutex this stays false for the rest of the test. It also stays
  // true when no call comes at all, so the tests check the call counts as well.
  g_stand_in.locked = g_stand_in.locked && date_mutex_held();
  g_stand_in.stored = *local;
  return -7;  // ignored
}

int stand_in_get(struct tm *local) {
  ++g_stand_in.get_calls;
  g_stand_in.locked = g_stand_in.locked && date_mutex_held();
  static const struct tm cleared = {};
  g_stand_in.cleared_on_entry = memcmp(local, &cleared, sizeof cleared) == 0;
  // On failure the record is left as it was handed in, so the caller has only the result to go by.
  if (g_stand_in.get_result == 0) *local = g_stand_in.stored;
  return g_stand_in.get_result;
}

int other_calls = 0;
// The incremented count is at least 1, so other_get always reports failure.
int other_set(struct tm *) { return ++other_calls; }
int other_get(struct tm *) { return ++other_calls; }

constexpr vexo_rtc_callbacks kStandIn = {stand_in_set, stand_in_get};

class StandInRtc : public SystemTimeTest {
 protected:
  void SetUp() override {
    SystemTimeTest::SetUp();
    g_stand_in = {};
    // Must follow the reset, which sets it to false; the callbacks can only keep it or clear it.
    g_stand_in.locked = true;
    other_calls = 0;
    // Registered for every test, because the registration outlives a test and one of them installs
    // another pair.
    ASSERT_EQ(vexo_rtc_time_callback_init(&kStandIn), 0);
  }
};

TEST_F(StandInRtc, SetTimeHandsTheLocalTimeToSetRtc) {
  // Succeeds although stand_in_set returned -7.
  EXPECT_EQ(vexo_set_time(kSummerInstant), 0);
  ASSERT_EQ(clock_settime_calls().size(), 1u);
  ASSERT_EQ(g_stand_in.set_calls, 1);
  const struct tm &local = g_stand_in.stored;
  EXPECT_EQ(local.tm_year, 124);
  EXPECT_EQ(local.tm_mon, 6);
  EXPECT_EQ(local.tm_mday, 15);
  EXPECT_EQ(local.tm_hour, 12);
  EXPECT_EQ(local.tm_min, 30);
  EXPECT_EQ(local.tm_sec, 45);
  EXPECT_EQ(local.tm_wday, 1);
  EXPECT_EQ(local.tm_isdst, 1);  // the stand-in gets local time as the libc gives it
  EXPECT_TRUE(g_stand_in.locked);
}

TEST_F(StandInRtc, ARefusedClockCallsNoCallback) {
  clock_settime_fail_with(EPERM);
  EXPECT_EQ(vexo_set_time(kSummerInstant), -1);
  EXPECT_EQ(g_stand_in.set_calls, 0);
}

TEST_F(StandInRtc, HwclockSetsTheClockFromWhatGetRtcFilled) {
  g_stand_in.stored = {};
  g_stand_in.stored.tm_year = 124;
  g_stand_in.stored.tm_mon = 6;
  g_stand_in.stored.tm_mday = 15;
  g_stand_in.stored.tm_hour = 12;
  g_stand_in.stored.tm_isdst = 0;  // wrong for July: the library leaves the flag to mktime
  EXPECT_EQ(vexo_hwclock_s(), 0);
  EXPECT_EQ(g_stand_in.get_calls, 1);
  EXPECT_TRUE(g_stand_in.cleared_on_entry);
  EXPECT_TRUE(g_stand_in.locked);
  const auto calls = settimeofday_calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].minutes_west, -60);
  // 12:00 on 15 July is summer time, two hours east of UTC, so 10:00 UTC. Had the flag 0 been
  // believed, the result would be an hour later, 1721041200. The zone call before it carries the
  // standard offset of one hour.
  EXPECT_EQ(calls[1].seconds, 1721037600);
}

TEST_F(StandInRtc, AFailingGetRtcLeavesTheClockAloneAndSucceeds) {
  // Any non-zero result means failure, whatever its sign, and then not even the zone is set.
  for (const int failure : {1, -1, 42}) {
    SCOPED_TRACE(failure);
    g_stand_in.get_result = failure;
    EXPECT_EQ(vexo_hwclock_s(), 0);
    EXPECT_TRUE(settimeofday_calls().empty());
  }
}

TEST_F(StandInRtc, GivesBackTheSecondSetTimeWrote) {
  // A summer instant, a winter one and the largest 32-bit second, so the round trip is tried with
  // and without summer time and at the upper limit.
  for (const int32_t instant : {kSummerInstant, 1705305600, 2147483647}) {
    SCOPED_TRACE(instant);
    settimeofday_reset();
    ASSERT_EQ(vexo_set_time(instant), 0);
    ASSERT_EQ(vexo_hwclock_s(), 0);
    const auto calls = settimeofday_calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].seconds, instant);
  }
}

TEST_F(StandInRtc, AnRtcNodeThatOpensWinsOverTheCallbacks) {
  rtc_node_opens("/dev/misc/rtc", 0);
  rtc_store(kSummerLocal);
  EXPECT_EQ(vexo_set_time(kSummerInstant), 0);
  EXPECT_EQ(vexo_hwclock_s(), 0);
  EXPECT_EQ(g_stand_in.set_calls, 0);
  EXPECT_EQ(g_stand_in.get_calls, 0);
  // One for the set and one for the read, both on the node.
  EXPECT_EQ(rtc_ioctls().size(), 2u);
}

TEST_F(StandInRtc, ALaterPairReplacesAndAnIncompleteOneChangesNothing) {
  const vexo_rtc_callbacks other = {other_set, other_get};
  const vexo_rtc_callbacks incomplete = {stand_in_set, nullptr};
  ASSERT_EQ(vexo_rtc_time_callback_init(&other), 0);
  // The good set_rtc must not be taken over alone: the pair is refused as a whole and the other
  // one stays in force.
  EXPECT_EQ(vexo_rtc_time_callback_init(&incomplete), -1);
  EXPECT_EQ(vexo_set_time(kSummerInstant), 0);
  EXPECT_EQ(vexo_hwclock_s(), 0);  // other_get answers non-zero: the clock stays
  EXPECT_EQ(other_calls, 2);
  EXPECT_EQ(g_stand_in.set_calls + g_stand_in.get_calls, 0);
}

}  // namespace
}  // namespace vexo::test
