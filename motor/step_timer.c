// SPDX-License-Identifier: GPL-2.0
/*
 * The per-motor step clock on a high-resolution timer.
 *
 * The timer starts due at once, so a move's first step runs immediately. Each expiry
 * calls the step function; when it asks to go on, the expiry is moved forward from the
 * clock's current time by whole periods of the rate the step just chose (missed periods
 * are skipped, not replayed), so the rate written in one step governs the next period.
 * Where the kernel has hard-mode timers, the step clock is one: on a real-time kernel
 * it then still expires in hard-interrupt context, where the step routine's raw
 * spinlock belongs.
 */
#include <linux/hrtimer.h>
#include <linux/kernel.h>
#include <linux/ktime.h>
#include <linux/version.h>
#include "engine.h"

#if LINUX_VERSION_CODE >= KERNEL_VERSION(5, 4, 0)
#define STEP_TIMER_MODE HRTIMER_MODE_REL_HARD
#else
#define STEP_TIMER_MODE HRTIMER_MODE_REL
#endif

int step_timer_init(struct step_timer *timer)
{
	if (!timer)
		return -1;
	hrtimer_init(&timer->timer, CLOCK_MONOTONIC, STEP_TIMER_MODE);
	timer->timer.function = step_timer_expired;
	timer->step = NULL;
	timer->context = NULL;
	timer->freq = 0;
	return 0;
}

int step_timer_deinit(struct step_timer *timer)
{
	return 0;
}

int step_timer_set_callback(struct step_timer *timer, int (*step)(void *context),
			    void *context)
{
	if (!timer)
		return -1;
	timer->step = step;
	timer->context = context;
	return 0;
}

int step_timer_set_freq(struct step_timer *timer, s32 freq)
{
	if (!timer)
		return -1;
	WRITE_ONCE(timer->freq, freq);
	return 0;
}

int step_timer_start(struct step_timer *timer, s32 freq)
{
	if (!timer)
		return -1;
	WRITE_ONCE(timer->freq, freq);
	hrtimer_start(&timer->timer, ns_to_ktime(0), STEP_TIMER_MODE);
	return 0;
}

enum hrtimer_restart step_timer_expired(struct hrtimer *hrtimer)
{
	struct step_timer *timer = container_of(hrtimer, struct step_timer, timer);
	s32 period;
	int again;

	if (!timer->step)
		return HRTIMER_NORESTART;
	again = timer->step(timer->context);
	if (again != 1)
		return (enum hrtimer_restart)again;
	period = NSEC_PER_SEC / READ_ONCE(timer->freq);
	hrtimer_forward_now(hrtimer, ns_to_ktime(period));
	return HRTIMER_RESTART;
}
