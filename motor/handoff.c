// SPDX-License-Identifier: GPL-2.0
/*
 * The hand-off between the command side and the step routine: requests, stops and the
 * flags both sides read.
 *
 * The step timer may expire on any CPU, also while the command side is half-way through
 * writing a request, so masking local interrupts is not enough: every access to the
 * request, request_pending, stop_request, is_rotating, timer_active and unloading
 * outside the step routine is made here, under the device's step_lock with interrupts
 * masked (the step routine takes it itself), and each function leaves them consistent;
 * lines.c guards lines_held with the same lock.
 *
 * Lock: step_lock, a raw spinlock that keeps spinning on a real-time kernel; it is the
 * innermost lock and nothing sleeps under it.
 */
#include <linux/kernel.h>
#include <linux/spinlock.h>
#include "engine.h"

/* Hands a request over; false once the module is unloading, when none is taken. */
bool motor_submit_move(struct motor_dev *dev, const struct move_request *request)
{
	unsigned long flags;
	bool taken;

	raw_spin_lock_irqsave(&dev->step_lock, flags);
	taken = !dev->unloading;
	if (taken) {
		dev->request = *request;
		WRITE_ONCE(dev->request_pending, 1);
		WRITE_ONCE(dev->is_rotating, 1);
	}
	raw_spin_unlock_irqrestore(&dev->step_lock, flags);
	return taken;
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

/*
 * For unload: refuses further requests, drops a pending one and makes a running one
 * decelerate to its end, so nothing runs longer than one ramp.
 */
void motor_end_requests(struct motor_dev *dev)
{
	struct motor_hw *hw = dev->config->hw;
	unsigned long flags;

	raw_spin_lock_irqsave(&dev->step_lock, flags);
	dev->unloading = true;
	WRITE_ONCE(dev->request_pending, 0);
	if (hw->timer_active)
		WRITE_ONCE(hw->stop_request, 1);
	else
		WRITE_ONCE(dev->is_rotating, 0);
	raw_spin_unlock_irqrestore(&dev->step_lock, flags);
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

void motor_set_rotating(struct motor_dev *dev)
{
	unsigned long flags;

	raw_spin_lock_irqsave(&dev->step_lock, flags);
	WRITE_ONCE(dev->is_rotating, 1);
	raw_spin_unlock_irqrestore(&dev->step_lock, flags);
}

void motor_clear_rotating(struct motor_dev *dev)
{
	unsigned long flags;

	raw_spin_lock_irqsave(&dev->step_lock, flags);
	WRITE_ONCE(dev->is_rotating, 0);
	raw_spin_unlock_irqrestore(&dev->step_lock, flags);
}

void motor_set_stop_request(struct motor_dev *dev, s32 stop)
{
	unsigned long flags;

	raw_spin_lock_irqsave(&dev->step_lock, flags);
	WRITE_ONCE(dev->config->hw->stop_request, stop);
	raw_spin_unlock_irqrestore(&dev->step_lock, flags);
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
