/**
 * @file
 * vexo/systime.h: setting the system time and keeping the real-time clock in step with it.
 *
 * The RTC holds local time, not UTC. It is the first of "/dev/rtc", "/dev/rtc0" and
 * "/dev/misc/rtc" that opens; on a board without any of them, an application may register
 * a pair of callbacks that stand in for the device.
 */
#ifndef VEXO_SYSTIME_H
#define VEXO_SYSTIME_H

#include <pthread.h>
#include <stdint.h>
#include <time.h>
#include <vexo/export.h>

VEXO_BEGIN_DECLS

/** Stores a broken-down local time in the stand-in RTC. Its result is ignored. */
typedef int (*vexo_set_rtc_cb)(struct tm *local);
/** Fills a cleared broken-down local time from the stand-in RTC: 0 on success, else failure. */
typedef int (*vexo_get_rtc_cb)(struct tm *local);

/** The callbacks that stand in for the RTC, set_rtc first. */
struct vexo_rtc_callbacks {
  vexo_set_rtc_cb set_rtc; /**< stores the local time in the RTC */
  vexo_get_rtc_cb get_rtc; /**< reads the local time from the RTC */
};

/**
 * Serialises vexo_set_time() and vexo_hwclock_s() (default attributes). Each holds it from
 * start to end, also while it calls a stand-in callback, which therefore must not call either
 * function. An application may take it to keep its own RTC work apart from theirs.
 */
VEXO_API extern pthread_mutex_t date_mutex;

/**
 * Registers the stand-in RTC callbacks, copying both pointers. Returns 0; -1 if pair or either
 * pointer is NULL, and then nothing changes. There is no way to remove them. Meant to be called
 * once at start-up: it does not take date_mutex.
 */
VEXO_API int vexo_rtc_time_callback_init(const struct vexo_rtc_callbacks *pair);

/**
 * Sets the system time to seconds since the epoch (UTC), then writes the same instant as local
 * time, daylight flag cleared, to the RTC; without an RTC, hands it to set_rtc if registered.
 * Returns 0; -1 if the system time cannot be set (nothing else is done) or the RTC refuses the
 * write (the system time is already set then). Takes date_mutex.
 */
VEXO_API int vexo_set_time(int32_t seconds);

/**
 * Sets the system time from the RTC's local time, or from get_rtc where no RTC opens, and gives
 * the kernel the local zone (minutes west of UTC, no daylight correction). Returns 0, also when
 * neither the RTC nor get_rtc gives a time (the clock is then left alone); -1 if the RTC cannot
 * be read, its time has no representation as seconds, or the clock cannot be set. Takes
 * date_mutex.
 */
VEXO_API int vexo_hwclock_s(void);

VEXO_END_DECLS

#endif
