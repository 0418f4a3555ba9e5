// SPDX-License-Identifier: GPL-2.0
/*
 * The life of a move: handing it to the move work, the move work that owns a motor's
 * lines while its timer runs, waiting for the move's end, and the stop operation.
 *
 * A move is handed over as a request, and the move work is queued on the long-running
 * system queue (or, for a motor that steps from process context, on the module's own
 * unbound queue, step_process.c): it holds its worker for the whole move. The move
 * work requests the lines, starts one timer run per pending request and polls every
 * millisecond until the step routine ends the run (or runs the steps itself, from
 * process context); a request submitted while a run was ending is run by
 * the same work. A move whose lines could not be requested does not run: its request
 * is dropped and the work says so in lines_refused. A wait for a move's end sleeps for
 * the time the move has left at its nominal rate, then looks again; a caller that is
 * being killed leaves it after that sleep, and the move goes on. A stop ends the
 * pending request and makes the running one decelerate, then polls every millisecond
 * until the run has ended; requests handed over meanwhile are ended by the hand-off,
 * so no submitter can keep a stop waiting.
 *
 * Locks: timer_lock across each timer run; nothing else here. The flags and the run
 * time shared with the step routine and the command side go through the hand-off
 * (handoff.c), which keeps the 64-bit total from being read half-written.
 */
#include <linux/delay.h>
#include <linux/kernel.h>
#include <linux/ktime.h>
#include <linux/mutex.h>
#include <linux/sched/signal.h>
#include <linux/timekeeping.h>
#include <linux/workqueue.h>
#include "engine.h"

s64 motor_now_ms(void)
{
	return ktime_to_ms(ktime_get_boottime());
}

/*
 * Hands @request over and queues the move work: 0, or the hand-off's refusal with
 * nothing queued.
 */
int motor_queue_move(struct motor_dev *dev, const struct move_request *request,
		     enum move_owner owner)
{
	int err = dev->submit_move(dev, request, owner);

	if (!err)
		queue_work(motor_move_queue(dev), &dev->move_work);
	return err;
}

/* The time left of the running move at its nominal rate, 1 to 500 ms. */
unsigned int motor_wait_ms(const struct motor_dev *dev)
{
	s32 ms = abs(READ_ONCE(dev->rotate_steps));
	s16 freq = READ_ONCE(dev->step_freq);

	if (freq)
		ms = ms * 1000 / freq;
	return clamp_t(s32, ms, 1, 500);
}

/* A waiting caller that is being killed stops waiting; other signals do not end a wait. */
bool motor_wait_abandoned(void)
{
	return fatal_signal_pending(current);
}

void motor_wait_rotating(struct motor_dev *dev)
{
	while (motor_rotating(dev) && !motor_wait_abandoned())
		msleep(motor_wait_ms(dev));
}

void motor_move_work(struct work_struct *work)
{
	struct motor_dev *dev = container_of(work, struct motor_dev, move_work);
	struct motor_hw *hw = dev->config->hw;
	s64 start = motor_now_ms();
	bool held = motor_lines_request(dev) == 0;

	WRITE_ONCE(dev->lines_refused, !held);
	if (!held) {
		motor_drop_request(dev);
	} else {
		motor_lines_hold(dev, true);
		for (;;) {
			mutex_lock(&hw->timer_lock);
			if (!motor_begin_run(dev)) {
				mutex_unlock(&hw->timer_lock);
				break;
			}
			if (hw->process_stepping) {
				motor_step_in_process(hw);
			} else {
				step_timer_start(&hw->timer, READ_ONCE(dev->step_freq));
				while (motor_run_active(dev))
					msleep(1);
			}
			mutex_unlock(&hw->timer_lock);
		}
		motor_lines_hold(dev, false);
		motor_lines_free(dev);
	}

	motor_add_run_time(dev, motor_now_ms() - start);
}

void motor_stop(struct motor_dev *dev)
{
	if (!motor_begin_stop(dev))
		return;
	while (!motor_stop_done(dev))
		msleep(1);
	motor_end_stop(dev);
}
