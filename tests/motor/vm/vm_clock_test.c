/*
 * vm_clock_test.c: setting the clock and the RTC for real, through libvexo.
 *
 * The VM's RTC holds local time: vexo_set_time must leave the clock at the
 * instant and the RTC at that instant's local time, and vexo_hwclock_s must
 * bring a clock moved far away back to the RTC's second. Each zone's UTC offset
 * at its instant is written down here, not computed by a libc, so a library
 * that wrote UTC, or took the summer hour twice, is off by hours.
 *
 * The bounds never assume how fast the emulated machine is: the clock may run on
 * from the instant by at most the monotonic time since just before the call, and
 * after vexo_hwclock_s it lies between two RTC readings taken around the call.
 * The RTC counts its seconds on a phase of its own, so a reading may be one
 * second ahead of the clock. Each case puts the clock back when it ends.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <linux/rtc.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include "vm_clock_run.h"
#include "vm_test.h"

struct zone_case {
  const char *zone;
  time_t instant;   /* what the clock is set to */
  long offset;      /* seconds east of UTC at that instant */
  int minutes_west; /* the kernel's zone record after vexo_hwclock_s */
};

static const struct zone_case zone_cases[] = {
    /* 2030-06-15 12:34:56 UTC, 18:04:56 in India: half an hour matters, no summer time. */
    {"Asia/Kolkata", 1907757296, 19800, -330},
    /* 2030-08-20 22:30:10 UTC, 00:30:10 the next day in Berlin's summer time. */
    {"Europe/Berlin", 1913495410, 7200, -60},
    /* 2030-01-15 03:20:30 UTC, 22:20:30 the day before in New York's winter. */
    {"America/New_York", 1894677630, -18000, 300},
};

#define ZONE_CASES (sizeof(zone_cases) / sizeof(zone_cases[0]))

/* The clock as a case found it, to put back when it ends. */
struct clock_keep {
  struct timespec real, monotonic;
};

static struct clock_keep keep_clock(void) {
  struct clock_keep keep;

  clock_gettime(CLOCK_REALTIME, &keep.real);
  clock_gettime(CLOCK_MONOTONIC, &keep.monotonic);
  return keep;
}

static void restore_clock(const struct clock_keep *keep) {
  struct timespec now, real = keep->real;

  clock_gettime(CLOCK_MONOTONIC, &now);
  real.tv_sec += now.tv_sec - keep->monotonic.tv_sec;
  real.tv_nsec += now.tv_nsec - keep->monotonic.tv_nsec;
  if (real.tv_nsec < 0) {
    real.tv_nsec += 1000000000;
    real.tv_sec--;
  } else if (real.tv_nsec >= 1000000000) {
    real.tv_nsec -= 1000000000;
    real.tv_sec++;
  }
  VM_CHECK(clock_settime(CLOCK_REALTIME, &real) == 0, "putting the clock back: %s",
           strerror(errno));
}

static struct timespec monotonic_now(void) {
  struct timespec now;

  clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

/* Whole seconds of monotonic time since `start`, rounded down. */
static time_t seconds_since(struct timespec start) {
  struct timespec now = monotonic_now();

  return now.tv_sec - start.tv_sec - (now.tv_nsec < start.tv_nsec);
}

static const char *utc_text(time_t seconds, char text[32]) {
  struct tm utc;

  if (gmtime_r(&seconds, &utc) == NULL)
    snprintf(text, 32, "%lld", (long long)seconds);
  else
    strftime(text, 32, "%Y-%m-%d %H:%M:%S UTC", &utc);
  return text;
}

/* The RTC's local time as an instant, for a zone `offset` seconds east of UTC. */
static bool rtc_instant(long offset, time_t *instant) {
  struct rtc_time rtc;
  struct tm local;
  int fd = open("/dev/rtc0", O_RDONLY | O_CLOEXEC);

  if (!VM_CHECK(fd >= 0, "opening /dev/rtc0: %s", strerror(errno))) return false;
  memset(&rtc, 0, sizeof(rtc));
  if (!VM_CHECK(ioctl(fd, RTC_RD_TIME, &rtc) == 0, "RTC_RD_TIME: %s", strerror(errno))) {
    close(fd);
    return false;
  }
  close(fd);
  memset(&local, 0, sizeof(local));
  local.tm_sec = rtc.tm_sec;
  local.tm_min = rtc.tm_min;
  local.tm_hour = rtc.tm_hour;
  local.tm_mday = rtc.tm_mday;
  local.tm_mon = rtc.tm_mon;
  local.tm_year = rtc.tm_year;
  *instant = timegm(&local) - offset;
  return true;
}

/* Requires `seconds` to lie in [low, high]. */
static bool check_between(const char *zone, const char *what, time_t seconds, time_t low,
                          time_t high) {
  char a[32], b[32], c[32];

  return VM_CHECK(seconds >= low && seconds <= high, "in %s, %s is %s, not within %s .. %s", zone,
                  what, utc_text(seconds, a), utc_text(low, b), utc_text(high, c));
}

static bool set_time(const struct clock_place *place, time_t instant) {
  char seconds[24];
  const char *const args[] = {"set", seconds, NULL};
  struct clock_run run;

  snprintf(seconds, sizeof(seconds), "%lld", (long long)instant);
  return clock_run(place, args, &run) &&
         VM_CHECK(run.result == 0, "vexo_set_time in %s: %s", place->zone, run.output);
}

static void set_time_sets_clock_and_local_rtc(void) {
  struct clock_keep keep = keep_clock();

  for (size_t i = 0; i < ZONE_CASES; i++) {
    const struct zone_case *c = &zone_cases[i];
    const struct clock_place place = {c->zone, false};
    struct timespec start = monotonic_now();
    time_t now, rtc, ran;

    if (!set_time(&place, c->instant)) continue;
    now = time(NULL);
    if (!rtc_instant(c->offset, &rtc)) continue;
    ran = seconds_since(start);
    check_between(c->zone, "the clock", now, c->instant, c->instant + ran);
    check_between(c->zone, "the RTC's local time", rtc, c->instant, c->instant + ran + 1);
  }
  restore_clock(&keep);
}

/* The kernel's zone record, straight from the system call (the libc may blank it). */
static bool kernel_zone(struct timezone *zone) {
  struct timeval now;

  return VM_CHECK(syscall(SYS_gettimeofday, &now, zone) == 0, "gettimeofday: %s", strerror(errno));
}

static void hwclock_brings_clock_back_from_rtc(void) {
  struct clock_keep keep = keep_clock();

  for (size_t i = 0; i < ZONE_CASES; i++) {
    const struct zone_case *c = &zone_cases[i];
    const struct clock_place place = {c->zone, false};
    /* Days and minutes away, and not on a whole hour. */
    const struct timespec away = {c->instant - 5 * 86400 - 1234, 0};
    const char *const args[] = {"hwclock", NULL};
    struct clock_run run;
    struct timezone zone;
    time_t before, after, now;

    if (!set_time(&place, c->instant)) continue;
    if (!VM_CHECK(clock_settime(CLOCK_REALTIME, &away) == 0, "moving the clock: %s",
                  strerror(errno)) ||
        !rtc_instant(c->offset, &before) || !clock_run(&place, args, &run))
      continue;
    now = time(NULL);
    if (!rtc_instant(c->offset, &after)) continue;
    VM_CHECK(run.result == 0, "vexo_hwclock_s in %s: %s", c->zone, run.output);
    check_between(c->zone, "the clock", now, before, after);
    if (kernel_zone(&zone))
      VM_CHECK(zone.tz_minuteswest == c->minutes_west && zone.tz_dsttime == 0,
               "in %s, the kernel's zone is %d minutes west, daylight %d; expected %d, 0", c->zone,
               zone.tz_minuteswest, zone.tz_dsttime, c->minutes_west);
  }
  restore_clock(&keep);
}

/* Without RTC nodes: the stand-in get_rtc answers this local time. */
static const struct clock_place stand_in_place = {"Asia/Kolkata", true};
#define STAND_IN_OFFSET 19800L
#define STAND_IN_RTC "2030-06-16 01:02:03"
#define STAND_IN_RTC_AS_UTC 1907802123 /* that local time read as if it were UTC */

static void set_rtc_stands_in_without_node(void) {
  /* 2031-02-03 04:05:06 UTC: 09:35:06, a Monday, day 33 of the year in India. */
  const time_t instant = 1927857906;
  const struct tm expected = {.tm_sec = 6,
                              .tm_min = 35,
                              .tm_hour = 9,
                              .tm_mday = 3,
                              .tm_mon = 1,
                              .tm_year = 131,
                              .tm_wday = 1,
                              .tm_yday = 33};
  char seconds[24];
  const char *const args[] = {"-r", STAND_IN_RTC, "set", seconds, NULL};
  struct clock_keep keep = keep_clock();
  struct timespec start;
  struct clock_run run;
  time_t rtc_before, rtc_after, now, ran;
  const struct tm *s = &run.stored;

  snprintf(seconds, sizeof(seconds), "%lld", (long long)instant);
  if (!rtc_instant(STAND_IN_OFFSET, &rtc_before)) return;
  start = monotonic_now();
  if (clock_run(&stand_in_place, args, &run)) {
    now = time(NULL);
    ran = seconds_since(start);
    VM_CHECK(run.result == 0 && run.set_rtc && !run.get_rtc,
             "vexo_set_time without an RTC node: %s", run.output);
    VM_CHECK(s->tm_sec == expected.tm_sec && s->tm_min == expected.tm_min &&
                 s->tm_hour == expected.tm_hour && s->tm_mday == expected.tm_mday &&
                 s->tm_mon == expected.tm_mon && s->tm_year == expected.tm_year &&
                 s->tm_wday == expected.tm_wday && s->tm_yday == expected.tm_yday &&
                 s->tm_isdst == 0,
             "set_rtc got %s", run.output);
    check_between(stand_in_place.zone, "the clock", now, instant, instant + ran);
    if (rtc_instant(STAND_IN_OFFSET, &rtc_after))
      check_between(stand_in_place.zone, "the untouched RTC", rtc_after, rtc_before,
                    rtc_before + seconds_since(start) + 1);
  }
  restore_clock(&keep);
}

static void get_rtc_stands_in_without_node(void) {
  const time_t instant = STAND_IN_RTC_AS_UTC - STAND_IN_OFFSET;
  const char *const args[] = {"-r", STAND_IN_RTC, "hwclock", NULL};
  struct clock_keep keep = keep_clock();
  struct timespec start;
  struct clock_run run;
  time_t now, ran;

  start = monotonic_now();
  if (clock_run(&stand_in_place, args, &run)) {
    now = time(NULL);
    ran = seconds_since(start);
    VM_CHECK(run.result == 0 && run.get_rtc && !run.set_rtc,
             "vexo_hwclock_s without an RTC node: %s", run.output);
    check_between(stand_in_place.zone, "the clock", now, instant, instant + ran);
  }
  restore_clock(&keep);
}

VM_SUITE(clock_suite, "Clock", {"SetTimeSetsClockAndLocalRtc", set_time_sets_clock_and_local_rtc},
         {"HwclockBringsClockBackFromRtc", hwclock_brings_clock_back_from_rtc},
         {"SetRtcStandsInWithoutNode", set_rtc_stands_in_without_node},
         {"GetRtcStandsInWithoutNode", get_rtc_stands_in_without_node});
