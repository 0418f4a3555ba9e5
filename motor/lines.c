// SPDX-License-Identifier: GPL-2.0
/*
 * Requesting and freeing a motor's four coil lines, and idling them while a
 * move holds them.
 *
 * Nothing writes a line the module does not hold: lines_held says whether the move work
 * holds them now, and is cleared before they are freed, so the idling on close writes
 * them only in between. Kernels from 6.12 on have no array requests: the lines are
 * requested one by one there, and a failure frees the ones already granted.
 *
 * The request also looks each line's descriptor up, once: the step routine and the
 * idling write through the descriptors, because a lookup by number takes gpiolib's
 * lock, which sleeps on a real-time kernel. Lines on a chip that can sleep (an I2C or
 * SPI expander) are refused here: the step routine runs in hard-interrupt context.
 *
 * Lock: the device's step_lock guards lines_held, and is held across the idling so the
 * lines cannot be freed under it. The descriptors are written before lines_held is set
 * and before the step timer starts, and only read afterwards.
 */
#include <linux/gpio.h>
#include <linux/gpio/consumer.h>
#include <linux/kernel.h>
#include <linux/printk.h>
#include <linux/spinlock.h>
#include <linux/version.h>
#include "engine.h"

#if LINUX_VERSION_CODE >= KERNEL_VERSION(6, 12, 0)
static int request_lines(const struct gpio *lines)
{
	int err;
	int i;

	for (i = 0; i < MOTOR_COILS; i++) {
		err = gpio_request_one(lines[i].gpio, lines[i].flags, lines[i].label);
		if (err) {
			while (--i >= 0)
				gpio_free(lines[i].gpio);
			return err;
		}
	}
	return 0;
}

static void free_lines(const struct gpio *lines)
{
	int i;

	for (i = MOTOR_COILS - 1; i >= 0; i--)
		gpio_free(lines[i].gpio);
}
#else
static int request_lines(const struct gpio *lines)
{
	return gpio_request_array(lines, MOTOR_COILS);
}

static void free_lines(const struct gpio *lines)
{
	gpio_free_array(lines, MOTOR_COILS);
}
#endif

int motor_lines_request(struct motor_dev *dev)
{
	struct motor_hw *hw = dev->config->hw;
	int err;
	int i;

	err = request_lines(hw->gpios);
	if (err) {
		pr_err("%s failed to request motor gpios errno %d\n", dev->config->name, err);
		return -1;
	}
	for (i = 0; i < MOTOR_COILS; i++) {
		hw->descs[i] = gpio_to_desc(hw->gpios[i].gpio);
		if (gpiod_cansleep(hw->descs[i])) {
			pr_err("%s motor gpio %d is on a chip that can sleep\n", dev->config->name,
			       hw->gpios[i].gpio);
			free_lines(hw->gpios);
			return -1;
		}
	}
	return 0;
}

void motor_lines_free(struct motor_dev *dev)
{
	free_lines(dev->config->hw->gpios);
}

void motor_lines_hold(struct motor_dev *dev, bool held)
{
	unsigned long flags;

	raw_spin_lock_irqsave(&dev->step_lock, flags);
	dev->config->hw->lines_held = held;
	raw_spin_unlock_irqrestore(&dev->step_lock, flags);
}

void motor_idle_held_lines(struct motor_dev *dev)
{
	unsigned long flags;

	raw_spin_lock_irqsave(&dev->step_lock, flags);
	if (dev->config->hw->lines_held)
		motor_coils_idle(dev);
	raw_spin_unlock_irqrestore(&dev->step_lock, flags);
}
