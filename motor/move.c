// SPDX-License-Identifier: GPL-2.0
/*
 * move.c: the move work that owns a motor's lines while its timer runs, the stop
 * operation, and the line request both use.
 *
 * The move work requests the lines, starts one timer run per pending request and polls
 * every millisecond until the step routine ends the run; a request submitted while a
 * run was ending is run by the same work. A stop sets stop_request for the step routine
 * to decelerate on, then takes timer_lock, which the move work holds across each run,
 * so it returns only once the run has ended.
 *
 * Locks: timer_lock across each timer run; rotate_lock in motor_stop (taken before
 * timer_lock) and, holding nothing else, when the move work adds its duration to
 * run_time_ms, so that a 64-bit total is never read half-written.
 */
#include <linux/delay.h>
#include <linux/gpio.h>
#include <linux/kernel.h>
#include <linux/ktime.h>
#include <linux/mutex.h>
#include <linux/printk.h>
#include <linux/timekeeping.h>
#include <linux/workqueue.h>
#include "engine.h"

s64 motor_now_ms(void)
{
	return ktime_to_ms(ktime_get_boottime());
}

int motor_gpio_request(struct motor_dev *dev)
{
	struct motor_hw *hw = dev->config->hw;
	int err;
	int i;

	for (i = 0; i < MOTOR_COILS; i++) {
		if (hw->gpios[i].gpio >= MOTOR_GPIO_LIMIT) {
			printk(KERN_ERR "invalid motor gpio %d\n", hw->gpios[i].gpio);
			return -1;
		}
	}
	err = gpio_request_array(hw->gpios, MOTOR_COILS);
	if (err) {
		printk(KERN_ERR "%s failed to request motor gpios errno %d\n",
		       dev->config->name, err);
		return -1;
	}
	return 0;
}

void motor_move_work(struct work_struct *work)
{
	struct motor_dev *dev = container_of(work, struct motor_dev, move_work);
	struct motor_hw *hw = dev->config->hw;
	s64 start = motor_now_ms();
	bool requested = motor_gpio_request(dev) == 0;

	while (READ_ONCE(dev->request_pending)) {
		mutex_lock(&hw->timer_lock);
		WRITE_ONCE(hw->timer_active, 1);
		step_timer_start(&hw->timer, READ_ONCE(dev->step_freq));
		while (READ_ONCE(hw->timer_active))
			msleep(1);
		mutex_unlock(&hw->timer_lock);
	}
	if (requested)
		gpio_free_array(hw->gpios, MOTOR_COILS);

	mutex_lock(&dev->rotate_lock);
	dev->run_time_ms += motor_now_ms() - start;
	mutex_unlock(&dev->rotate_lock);
}

void motor_stop(struct motor_dev *dev)
{
	struct motor_hw *hw = dev->config->hw;

	mutex_lock(&dev->rotate_lock);
	if (READ_ONCE(dev->is_calibrating) || !READ_ONCE(dev->is_rotating)) {
		mutex_unlock(&dev->rotate_lock);
		return;
	}
	WRITE_ONCE(hw->stop_request, 1);
	mutex_lock(&hw->timer_lock);
	if (READ_ONCE(hw->timer_active) == 1) {
		while (READ_ONCE(dev->is_rotating) == 1)
			msleep(1);
	} else {
		WRITE_ONCE(dev->is_rotating, 0);
	}
	mutex_unlock(&hw->timer_lock);
	WRITE_ONCE(hw->stop_request, 0);
	mutex_unlock(&dev->rotate_lock);
}
