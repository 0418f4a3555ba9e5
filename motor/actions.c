// SPDX-License-Identifier: GPL-2.0
/*
 * The moves and the stop of MOTOR_IOC_ACTION, and the blocking wait.
 *
 * Every move becomes an absolute request for a target inside the target range (or,
 * for an unclamped relative move, wherever 16-bit arithmetic takes it) and is handed
 * to the engine without a lock of this file: the hand-off makes each request whole and
 * the engine takes the last one at its next step, carrying on from the position
 * reached. The move work runs on the long-running system queue: it holds its worker
 * for the whole move.
 *
 * Locks: none here; the stop takes rotate_lock itself, the hand-off and the wait the
 * device's step_lock.
 */
#include <linux/delay.h>
#include <linux/errno.h>
#include <linux/kernel.h>
#include <linux/printk.h>
#include <linux/stddef.h>
#include <linux/workqueue.h>
#include "commands.h"

s8 motor_action_direction(const struct motor_action *action)
{
	return *((const s8 *)action + offsetof(struct motor_action, value));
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

void motor_wait_rotating(struct motor_dev *dev)
{
	while (motor_rotating(dev))
		msleep(motor_wait_ms(dev));
}

static long move_target(struct motor_dev *dev, const struct motor_action *action,
			s16 *target)
{
	s16 lowest, highest, position;

	motor_target_range(dev->config, action->flags & MOTOR_FLAG_PHY_RANGE,
			   &lowest, &highest);
	switch (action->type) {
	case MOTOR_ACTION_TO_END:
		*target = motor_action_direction(action) > 0 ? highest : lowest;
		return 0;
	case MOTOR_ACTION_ABS_MOVE:
		if (action->value < lowest || action->value > highest) {
			pr_err("abs mv steps_pos:%d invalid\n", action->value);
			return -EINVAL;
		}
		*target = action->value;
		return 0;
	default:
		position = (s16)(READ_ONCE(dev->steps) + action->value);
		if (!(action->flags & MOTOR_FLAG_NO_CLAMP)) {
			if (position > highest)
				position = highest;
			else if (position < lowest)
				position = lowest;
		}
		*target = position;
		return 0;
	}
}

static long start_move(struct motor_dev *dev, const struct motor_action *action)
{
	const struct motor_config *config = dev->config;
	struct move_request request = { .mode = MOVE_ABSOLUTE };
	long err = move_target(dev, action, &request.steps);

	if (err)
		return err;
	request.speed = min_t(u16, config->max_speed, action->speed);
	request.freq = (s16)speed_to_freq(config, (s16)request.speed);
	dev->submit_move(dev, &request);
	queue_work(system_long_wq, &dev->move_work);
	if (action->flags & MOTOR_FLAG_WAIT)
		motor_wait_rotating(dev);
	return 0;
}

long motor_action(struct motor_dev *dev, const struct motor_action *action)
{
	if (READ_ONCE(dev->is_calibrating))
		return -EBUSY;
	switch (action->type) {
	case MOTOR_ACTION_TO_END:
	case MOTOR_ACTION_ABS_MOVE:
	case MOTOR_ACTION_REL_MOVE:
		return start_move(dev, action);
	case MOTOR_ACTION_STOP:
		dev->stop(dev);
		return 0;
	case MOTOR_ACTION_CALIB_OPPOSITE:
	case MOTOR_ACTION_CALIB_STAY:
		return motor_calibrate_action(dev, action);
	default:
		pr_err("motor_action unknown type:%d!\n", action->type);
		return -EINVAL;
	}
}
