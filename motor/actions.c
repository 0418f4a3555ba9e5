// SPDX-License-Identifier: GPL-2.0
/*
 * The moves and the stop of MOTOR_IOC_ACTION; the calibrations it hands to
 * calibration.c.
 *
 * Every move becomes an absolute request for a target inside the target range (or,
 * for an unclamped relative move, wherever 16-bit arithmetic takes it) and is handed
 * to the engine without a lock of this file: the hand-off makes each request whole and
 * the engine takes the last one at its next step, carrying on from the position
 * reached. The hand-off also decides whether the move may run at all: while a
 * calibration owns the motor it is refused as busy, however late the calibration began.
 * Messages that a caller's input triggers are rate-limited.
 *
 * Locks: none here; the hand-off and the wait (move.c) take the device's step_lock.
 */
#include <linux/errno.h>
#include <linux/kernel.h>
#include <linux/printk.h>
#include "commands.h"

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
			pr_err_ratelimited("abs mv steps_pos:%d invalid\n", action->value);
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
	err = motor_queue_move(dev, &request, MOVE_USER);
	if (err == -EBUSY)
		return err;
	/* A move ended by a stop under way, or by unload, is done at once. */
	if (!err && (action->flags & MOTOR_FLAG_WAIT))
		motor_wait_rotating(dev);
	return 0;
}

long motor_action(struct motor_dev *dev, const struct motor_action *action)
{
	if (motor_calibrating(dev))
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
		pr_err_ratelimited("motor_action unknown type:%d!\n", action->type);
		return -EINVAL;
	}
}
