// SPDX-License-Identifier: GPL-2.0
/*
 * Stepping from process context, for kernels whose timers are coarser than a motor's
 * top rate: without high-resolution timers every expiry waits for the next tick, so the
 * step timer cannot step faster than the tick rate.
 *
 * With CONFIG_MOTOR_PROCESS_STEPPING set, every move of such a motor runs its steps from
 * its move work and never arms the step timer: the same step routine, called with local
 * interrupts masked as the timer would call it, then a wait for the next step that
 * sleeps while more than one timer resolution is left and busy-waits the rest, checking
 * the clock between short delays. A late step skips the periods it missed, as the timer
 * does, so a move never bursts to catch up. Between steps the loop yields the CPU, so
 * that other tasks still run on a kernel without preemption.
 *
 * Such a move work hardly ever sleeps, so it must not hold a worker of a per-CPU pool,
 * where it would keep every other item of that CPU waiting (the other motor's move and
 * the calibrations among them): the motors' moves go to an unbound queue of the module's
 * own, made when the first motor needs it and destroyed at unload.
 *
 * Locks: none of its own. The step routine takes step_lock for each step and nothing
 * here holds it while waiting; the queue is made and destroyed by load and unload,
 * which run alone.
 */
#include <linux/delay.h>
#include <linux/errno.h>
#include <linux/hrtimer.h>
#include <linux/irqflags.h>
#include <linux/kernel.h>
#include <linux/ktime.h>
#include <linux/math64.h>
#include <linux/moduleparam.h>
#include <linux/sched.h>
#include <linux/timekeeping.h>
#include <linux/workqueue.h>
#include "engine.h"

/* The longest busy delay between two looks at the clock, in microseconds. */
#define MOTOR_BUSY_PIECE_US 50

static int process_stepping;
module_param_named(CONFIG_MOTOR_PROCESS_STEPPING, process_stepping, int, 0644);
MODULE_PARM_DESC(CONFIG_MOTOR_PROCESS_STEPPING,
		 "nonzero: where the timers are coarser than a model's top rate, its moves step from process context at full rate, busy-waiting a CPU (default 0)");

static struct workqueue_struct *step_queue;

int motor_stepping_init(struct motor_dev *dev, bool coarse)
{
	struct motor_hw *hw = dev->config->hw;

	hw->process_stepping = false;
	if (!coarse || !process_stepping)
		return 0;
	if (!step_queue)
		step_queue = alloc_workqueue("tiltpan_step", WQ_UNBOUND, MOTOR_COUNT);
	if (!step_queue)
		return -ENOMEM;
	hw->process_stepping = true;
	return 0;
}

void motor_step_queue_destroy(void)
{
	if (step_queue)
		destroy_workqueue(step_queue);
	step_queue = NULL;
}

struct workqueue_struct *motor_move_queue(const struct motor_dev *dev)
{
	return dev->config->hw->process_stepping ? step_queue : system_long_wq;
}

/* The first time after @now that lies a whole number of periods after @due. */
static ktime_t next_due(ktime_t due, s32 period, ktime_t now)
{
	s64 late = ktime_to_ns(ktime_sub(now, due));

	if (late < period)
		return ktime_add_ns(due, period);
	return ktime_add_ns(due, (div_s64(late, period) + 1) * period);
}

static void wait_until(ktime_t due)
{
	s64 left = ktime_to_ns(ktime_sub(due, ktime_get()));

	/* A timer expires at the first tick at or after its time, so this wakes before @due. */
	while (left > hrtimer_resolution) {
		ktime_t wake = ktime_sub_ns(due, hrtimer_resolution);

		set_current_state(TASK_UNINTERRUPTIBLE);
		schedule_hrtimeout_range(&wake, 0, HRTIMER_MODE_ABS);
		left = ktime_to_ns(ktime_sub(due, ktime_get()));
	}
	/* Less than one resolution is left now: a tick at most, well within 32 bits. */
	while (left > 0) {
		u32 ns = (u32)left;

		if (ns >= NSEC_PER_USEC)
			udelay(min_t(u32, ns / NSEC_PER_USEC, MOTOR_BUSY_PIECE_US));
		else
			ndelay(ns);
		left = ktime_to_ns(ktime_sub(due, ktime_get()));
	}
}

void motor_step_in_process(struct motor_hw *hw)
{
	ktime_t due = ktime_get();

	for (;;) {
		unsigned long flags;
		int again;

		cond_resched();
		local_irq_save(flags);
		again = hw->timer.step(hw->timer.context);
		local_irq_restore(flags);
		if (again != 1)
			return;
		due = next_due(due, NSEC_PER_SEC / READ_ONCE(hw->timer.freq), ktime_get());
		wait_until(due);
	}
}
