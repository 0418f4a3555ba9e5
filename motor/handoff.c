// SPDX-License-Identifier: GPL-2.0
/*
 * The hand-off between the command side and the step routine: requests, stops, the
 * calibration's claim on its motor, and the state both sides read.
 *
 * The step timer may expire on any CPU, also while the command side is half-way through
 * writing a request, so masking local interrupts is not enough: every access to the
 * request, request_pending, stop_request, stops_running, is_rotating, is_calibrating,
 * timer_active, unloading and run_time_ms outside the step routine is made here, under
 * the device's step_lock with interrupts masked (the step routine takes it itself), and
 * each function leaves them consistent; lines.c guards lines_held with the same lock.
 *
 * Whether a request may replace what runs is decided here, in the same critical section
 * that writes it: while a calibration owns the motor only the calibration's own
 * requests are taken, and while a stop is under way a user's request is ended at once,
 * as the stop ends everything handed over before it returns. The stop's request is
 * cleared here too, when the last stop ends, so a request handed over after that runs.
 * Readers take the same lock, so a state or a 64-bit run time is never seen half-written
 * and is never waited for longer than one step.
 *
 * Lock: step_lock, a raw spinlock that keeps spinning on a real-time kernel; it is the
 * innermost lock and nothing sleeps under it.
 */
#include <linux/errno.h>
#include <linux/kernel.h>
#include <linux/spinlock.h>
#include "engine.h"
#include "uapi/tiltpan_ioctl.h"

/*
 * Hands a request over: 0 when it is taken; -EBUSY for a user's request while a
 * calibration owns the motor; -ECANCELED when nothing is to run: a user's request
 * while a stop is under way, any request once the module is unloading.
 */
int motor_submit_move(struct motor_dev *dev, const struct move_request *request,
		      enum move_owner owner)
{
	struct motor_hw *hw = dev->config->hw;
	unsigned long flags;
	int err = 0;

	raw_spin_lock_irqsave(&dev->step_lock, flags);
	if (dev->unloading)
		err = -ECANCELED;
	else if (owner == MOVE_USER && dev->is_calibrating)
		err = -EBUSY;
	else if (owner == MOVE_USER && dev->stops_running)
		err = -ECANCELED;
	if (!err) {
		dev->request = *request;
		WRITE_ONCE(dev->request_pending, 1);
		WRITE_ONCE(dev->is_rotating, 1);
		/* A stop never interrupts a calibration, not even one that began under it. */
		if (owner == MOVE_CALIBRATION)
			WRITE_ONCE(hw->stop_request, 0);
	}
	raw_spin_unlock_irqrestore(&dev->step_lock, flags);
	return err;
}

/* True when a request waits; the timer run that takes it is then active. */
bool motor_begin_run(struct motor_dev *dev)
{
	struct motor_hw *hw = dev->config->hw;
	unsigned long flags;
	bool pending;

	raw_spin_lock_irqsave(&dev->step_lock, flags);
	pending = dev->request_pending;
	if (pending)
		WRITE_ONCE(hw->timer_active, 1);
	raw_spin_unlock_irqrestore(&dev->step_lock, flags);
	return pending;
}

/* Forgets a pending request that will not run; nothing rotates then. */
void motor_drop_request(struct motor_dev *dev)
{
	unsigned long flags;

	raw_spin_lock_irqsave(&dev->step_lock, flags);
	WRITE_ONCE(dev->request_pending, 0);
	if (!dev->config->hw->timer_active)
		WRITE_ONCE(dev->is_rotating, 0);
	raw_spin_unlock_irqrestore(&dev->step_lock, flags);
}

/* Drops a pending request and makes a running one decelerate to its end. */
static void end_requests_locked(struct motor_dev *dev)
{
	struct motor_hw *hw = dev->config->hw;

	WRITE_ONCE(dev->request_pending, 0);
	if (hw->timer_active)
		WRITE_ONCE(hw->stop_request, 1);
	else
		WRITE_ONCE(dev->is_rotating, 0);
}

/*
 * For unload: refuses further requests, drops a pending one and makes a running one
 * decelerate to its end, so nothing runs longer than one ramp.
 */
void motor_end_requests(struct motor_dev *dev)
{
	unsigned long flags;

	raw_spin_lock_irqsave(&dev->step_lock, flags);
	dev->unloading = true;
	end_requests_locked(dev);
	raw_spin_unlock_irqrestore(&dev->step_lock, flags);
}

/*
 * Starts a stop: ends what was handed over so far, and every user's request handed
 * over until motor_end_stop. False, with nothing done, while a calibration owns the
 * motor.
 */
bool motor_begin_stop(struct motor_dev *dev)
{
	unsigned long flags;
	bool started;

	raw_spin_lock_irqsave(&dev->step_lock, flags);
	started = !dev->is_calibrating;
	if (started) {
		dev->stops_running++;
		end_requests_locked(dev);
	}
	raw_spin_unlock_irqrestore(&dev->step_lock, flags);
	return started;
}

/* True once the stop has nothing left to wait for: no run, or one of a calibration. */
bool motor_stop_done(struct motor_dev *dev)
{
	unsigned long flags;
	bool done;

	raw_spin_lock_irqsave(&dev->step_lock, flags);
	done = !dev->config->hw->timer_active || dev->is_calibrating;
	raw_spin_unlock_irqrestore(&dev->step_lock, flags);
	return done;
}

/* Ends a stop; after the last one, requests run again (unload's stop stays). */
void motor_end_stop(struct motor_dev *dev)
{
	unsigned long flags;

	raw_spin_lock_irqsave(&dev->step_lock, flags);
	if (--dev->stops_running == 0 && !dev->unloading)
		WRITE_ONCE(dev->config->hw->stop_request, 0);
	raw_spin_unlock_irqrestore(&dev->step_lock, flags);
}

/* Gives the motor to a calibration: 0, or -EBUSY when one already owns it. */
int motor_claim_for_calibration(struct motor_dev *dev)
{
	unsigned long flags;
	int err = -EBUSY;

	raw_spin_lock_irqsave(&dev->step_lock, flags);
	if (!dev->is_calibrating) {
		WRITE_ONCE(dev->is_calibrating, 1);
		WRITE_ONCE(dev->is_rotating, 1);
		err = 0;
	}
	raw_spin_unlock_irqrestore(&dev->step_lock, flags);
	return err;
}

void motor_release_calibration(struct motor_dev *dev)
{
	unsigned long flags;

	raw_spin_lock_irqsave(&dev->step_lock, flags);
	WRITE_ONCE(dev->is_calibrating, 0);
	raw_spin_unlock_irqrestore(&dev->step_lock, flags);
}

bool motor_calibrating(struct motor_dev *dev)
{
	unsigned long flags;
	bool calibrating;

	raw_spin_lock_irqsave(&dev->step_lock, flags);
	calibrating = dev->is_calibrating == 1;
	raw_spin_unlock_irqrestore(&dev->step_lock, flags);
	return calibrating;
}

bool motor_unloading(struct motor_dev *dev)
{
	unsigned long flags;
	bool unloading;

	raw_spin_lock_irqsave(&dev->step_lock, flags);
	unloading = dev->unloading;
	raw_spin_unlock_irqrestore(&dev->step_lock, flags);
	return unloading;
}

bool motor_run_active(struct motor_dev *dev)
{
	unsigned long flags;
	bool active;

	raw_spin_lock_irqsave(&dev->step_lock, flags);
	active = dev->config->hw->timer_active;
	raw_spin_unlock_irqrestore(&dev->step_lock, flags);
	return active;
}

bool motor_rotating(struct motor_dev *dev)
{
	unsigned long flags;
	bool rotating;

	raw_spin_lock_irqsave(&dev->step_lock, flags);
	rotating = dev->is_rotating == 1;
	raw_spin_unlock_irqrestore(&dev->step_lock, flags);
	return rotating;
}

/* The state as of one moment between two steps. */
void motor_read_state(struct motor_dev *dev, struct motor_state *state)
{
	unsigned long flags;

	raw_spin_lock_irqsave(&dev->step_lock, flags);
	state->steps = dev->steps;
	state->speed = dev->speed;
	state->is_rotating = dev->is_rotating == 1;
	state->is_calibrating = dev->is_calibrating;
	state->direction = dev->direction;
	raw_spin_unlock_irqrestore(&dev->step_lock, flags);
}

u64 motor_read_run_time(struct motor_dev *dev)
{
	unsigned long flags;
	u64 run_time;

	raw_spin_lock_irqsave(&dev->step_lock, flags);
	run_time = dev->run_time_ms;
	raw_spin_unlock_irqrestore(&dev->step_lock, flags);
	return run_time;
}

void motor_add_run_time(struct motor_dev *dev, u64 ms)
{
	unsigned long flags;

	raw_spin_lock_irqsave(&dev->step_lock, flags);
	dev->run_time_ms += ms;
	raw_spin_unlock_irqrestore(&dev->step_lock, flags);
}
