// SPDX-License-Identifier: GPL-2.0
/*
 * Finding an end stop and re-zeroing the position counter.
 *
 * The head is driven further than its whole physical range plus 10 degrees towards
 * one stop, so it is certainly there (the motor loses the surplus steps against it);
 * the known position of that stop then becomes the position, and the head optionally
 * travels to the other end. The work runs on the long-running system queue and waits
 * there for the move work, which needs another worker of the same queue. A phase whose
 * move could not get its lines, or was cut short by unload, ends the calibration with
 * the position left as it was.
 *
 * The calibration owns its motor from its start to its end: the claim lives in the
 * hand-off, which refuses user moves meanwhile and takes only the calibration's own
 * requests, so nothing can replace the overdrive before it reaches the stop.
 *
 * Locks: none here; the claim, its release and the requests go through the hand-off
 * (handoff.c), under the device's step_lock; nothing is held across a move.
 */
#include <linux/delay.h>
#include <linux/errno.h>
#include <linux/kernel.h>
#include <linux/printk.h>
#include <linux/workqueue.h>
#include "commands.h"

long motor_calibrate_action(struct motor_dev *dev, const struct motor_action *action)
{
	const struct motor_config *config = dev->config;
	s8 direction = motor_action_direction(action);
	bool toward_max = direction == config->forward_direction;
	s16 target;
	int err;

	if (direction == 0)
		return -EINVAL;
	dev->stop(dev);
	if (action->type == MOTOR_ACTION_CALIB_OPPOSITE)
		target = toward_max ? config->phy_min_steps : config->phy_max_steps;
	else
		target = toward_max ? config->phy_max_steps : config->phy_min_steps;
	err = motor_start_calibration(dev, direction, target);
	if (err == 0 && (action->flags & MOTOR_FLAG_WAIT))
		motor_wait_calibrating(dev);
	return err;
}

int motor_start_calibration(struct motor_dev *dev, s8 direction, s16 target)
{
	int err = motor_claim_for_calibration(dev);

	if (err)
		return err;
	/* Only the owner writes these, and its work reads them after the queuing. */
	dev->calib_direction = direction > 0 ? 1 : -1;
	dev->calib_target = target;
	queue_work(system_long_wq, &dev->calib_work);
	return 0;
}

/*
 * One relative move at the calibration speed, waited for to its end. False when it did
 * not run to its end: no lines, or the module is unloading.
 */
static bool run_relative(struct motor_dev *dev, s16 distance)
{
	const struct motor_config *config = dev->config;
	struct move_request request = {
		.mode = MOVE_RELATIVE,
		.speed = config->max_speed,
		.freq = (s16)speed_to_freq(config, (s16)config->max_speed),
		.steps = distance,
	};

	if (motor_queue_move(dev, &request, MOVE_CALIBRATION))
		return false;
	flush_work(&dev->move_work);
	return !READ_ONCE(dev->lines_refused) && !motor_unloading(dev);
}

void motor_calibrate_work(struct work_struct *work)
{
	struct motor_dev *dev = container_of(work, struct motor_dev, calib_work);
	const struct motor_config *config = dev->config;
	s16 margin = angle_to_steps(config, CALIBRATION_MARGIN_DEGREES);
	bool toward_max = dev->calib_direction == config->forward_direction;
	s16 distance;
	s16 end;

	if (!motor_calibrating(dev))
		printk(KERN_DEFAULT "%s is not in calibrating!\n", config->name);

	distance = (s16)(margin + (s16)(config->phy_max_steps - config->phy_min_steps));
	if (run_relative(dev, toward_max ? distance : (s16)-distance)) {
		end = toward_max ? config->phy_max_steps : config->phy_min_steps;
		WRITE_ONCE(dev->steps, end);

		distance = (s16)(dev->calib_target - end);
		if (distance)
			run_relative(dev, distance);
	}

	motor_release_calibration(dev);
}

void motor_wait_calibrating(struct motor_dev *dev)
{
	while (motor_calibrating(dev) && !motor_wait_abandoned())
		msleep(motor_wait_ms(dev));
}
