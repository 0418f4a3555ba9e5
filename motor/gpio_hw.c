// SPDX-License-Identifier: GPL-2.0
/*
 * gpio_hw.c: setting up and releasing the GPIO engine of one motor.
 *
 * Set-up links the motor to the hardware record of the same name, prepares the ramp
 * and the step timer, and drives the lines to their idle level once; the lines are
 * held afterwards only while a move runs. Release makes sure nothing of the motor
 * runs any more: it stops a running move, waits for the calibration work and then the
 * move work, and only then cancels the step timer, so no expiry or work outlives the
 * record and nothing waits on a timer cancelled under it.
 */
#include <linux/gpio.h>
#include <linux/hrtimer.h>
#include <linux/kernel.h>
#include <linux/mutex.h>
#include <linux/string.h>
#include <linux/workqueue.h>
#include "engine.h"

struct motor_hw motor_hws[2];

static struct motor_hw *find_motor_hw(const char *name)
{
	size_t i;

	for (i = 0; i < ARRAY_SIZE(motor_hws); i++)
		if (strcmp(motor_hws[i].name, name) == 0)
			return &motor_hws[i];
	return NULL;
}

int gpio_motor_hw_init(struct motor_dev *dev)
{
	struct motor_config *config = dev->config;
	struct motor_hw *hw = find_motor_hw(config->name);
	bool requested;

	if (!hw)
		return -1;
	config->hw = hw;
	hw->dev = dev;
	hw->accel = accel_table;
	hw->accel_size = MOTOR_ACCEL_SIZE;
	hw->accel_index = 0;
	hw->ramp_limit = 0;
	hw->ramp_min_freq = config->model->response_freq * accel_table[0] / 100;
	mutex_init(&hw->timer_lock);
	step_timer_init(&hw->timer);
	step_timer_set_callback(&hw->timer, motor_step, hw);
	hw->timer_active = 0;

	requested = motor_gpio_request(dev) == 0;
	motor_coils_idle(dev);
	if (requested)
		gpio_free_array(hw->gpios, MOTOR_COILS);
	return 0;
}

int gpio_motor_hw_exit(struct motor_dev *dev)
{
	struct motor_hw *hw = dev->config->hw;

	motor_stop(dev);
	flush_work(&dev->calib_work);
	flush_work(&dev->move_work);
	hrtimer_cancel(&hw->timer.timer);
	return step_timer_deinit(&hw->timer);
}
