// SPDX-License-Identifier: GPL-2.0
/*
 * Setting up and releasing the GPIO engine of one motor.
 *
 * Set-up links the motor to the hardware record of the same name, prepares the ramp
 * and the step timer, chooses how its moves step and says when the kernel's timers are
 * too coarse for the model's top rate (naming the parameter that steps from process
 * context), and drives the lines to their idle level once if it can request them; the
 * lines are held afterwards only while a move runs. Release makes sure nothing of the
 * motor runs any more, without waiting for more than one deceleration: it refuses new
 * requests, drops a queued one and makes a running one decelerate (a calibration ends
 * with it), waits for the calibration work and then the move work, and only then
 * cancels the step timer, so no expiry or work outlives the record and nothing waits
 * on a timer cancelled under it.
 */
#include <linux/gpio.h>
#include <linux/hrtimer.h>
#include <linux/kernel.h>
#include <linux/ktime.h>
#include <linux/mutex.h>
#include <linux/printk.h>
#include <linux/string.h>
#include <linux/workqueue.h>
#include "engine.h"

struct motor_hw motor_hws[MOTOR_COUNT];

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
	unsigned int shortest_period;
	bool coarse;

	if (!hw)
		return -1;
	shortest_period = NSEC_PER_SEC / config->model->response_freq;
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

	coarse = hrtimer_resolution > shortest_period;
	if (motor_stepping_init(dev, coarse))
		return -1;
	if (coarse)
		pr_warn("%s: timer resolution %u ns is coarser than the shortest step period %u ns; %s\n",
			config->name, hrtimer_resolution, shortest_period,
			hw->process_stepping ?
			"moves step from process context (CONFIG_MOTOR_PROCESS_STEPPING=1)" :
			"step periods are rounded to it (CONFIG_MOTOR_PROCESS_STEPPING=1 steps from process context)");

	if (motor_lines_request(dev) == 0) {
		motor_coils_idle(dev);
		motor_lines_free(dev);
	}
	return 0;
}

int gpio_motor_hw_exit(struct motor_dev *dev)
{
	struct motor_hw *hw = dev->config->hw;

	motor_end_requests(dev);
	flush_work(&dev->calib_work);
	flush_work(&dev->move_work);
	hrtimer_cancel(&hw->timer.timer);
	return step_timer_deinit(&hw->timer);
}
