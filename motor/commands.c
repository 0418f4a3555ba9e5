// SPDX-License-Identifier: GPL-2.0
/*
 * Open, close and ioctl of a motor's device node, the queries, the user
 * limits and the log dump.
 *
 * A command word is decoded in a fixed order: the motor must be enabled, then the type
 * byte, the number byte and the whole word are checked, and only then is the 16-byte
 * record copied in or out; a bad caller address fails before anything happens.
 * Records going out are zeroed first, so reserved bytes are always 0.
 *
 * Messages that a caller's input triggers (a refused command word, an open for
 * writing) are rate-limited, so a misbehaving program cannot flood the log.
 *
 * Locks: rotate_lock around the limits. The getters read through the hand-off, under
 * the device's step_lock, so they never wait for a move or a stop; the configuration
 * read by MOTOR_IOC_GET_INFO never changes after load and needs none.
 */
#include <linux/delay.h>
#include <linux/errno.h>
#include <linux/fs.h>
#include <linux/kernel.h>
#include <linux/mutex.h>
#include <linux/printk.h>
#include <linux/string.h>
#include <linux/uaccess.h>
#include "commands.h"
#include "module.h"

// Highest command number let through to the switch. A number up to 5 can still fail there, because
// the switch compares the whole command word.
#define MOTOR_IOC_LAST_NR 5

int motor_open(struct inode *inode, struct file *file)
{
	file->private_data = container_of(inode->i_cdev, struct motor_dev, cdev);
	if (file->f_mode & FMODE_WRITE) {
		printk_ratelimited(KERN_DEFAULT "You can't open the RO devices RW!\n");
		return -EACCES;
	}
	return 0;
}

int motor_release(struct inode *inode, struct file *file)
{
	struct motor_dev *dev = file->private_data;

	// The hook is optional. It runs once per open file, when the last descriptor sharing that file
	// is closed, even if the node is still open elsewhere.
	if (dev->idle)
		dev->idle(dev);
	return 0;
}

void motor_get_state(void *reply, struct motor_dev *dev)
{
	motor_read_state(dev, reply);
}

void motor_get_run_time(void *reply, struct motor_dev *dev)
{
	struct motor_run_time *run_time = reply;

	run_time->run_time_ms = motor_read_run_time(dev);
}

int motor_set_limit(struct motor_dev *dev, s16 lower, s16 upper)
{
	struct motor_config *config = dev->config;

	if (lower > upper)
		return -EINVAL;
	mutex_lock(&dev->rotate_lock);
	// Equal limits mean reset, whatever their value: 0, 0 and 500, 500 both restore the range 0 to
	// max_steps. A range of a single position therefore cannot be set.
	if (lower == upper) {
		WRITE_ONCE(config->limit_min, 0);
		WRITE_ONCE(config->limit_max, config->max_steps);
	} else {
		// The two stores form a pair only for readers that hold rotate_lock; motor_dump takes no
		// lock and may print the new lower limit with the old upper one.
		WRITE_ONCE(config->limit_min, lower);
		WRITE_ONCE(config->limit_max, upper);
	}
	mutex_unlock(&dev->rotate_lock);
	return 0;
}

/* A loose snapshot: nothing is locked, every field is read once. */
int motor_dump(struct motor_dev *dev)
{
	const struct motor_config *config = dev->config;
	const struct motor_model *model = config->model;

	// This sleeps, so the dump may only be called from process context with no spinlock held.
	msleep(1);
	printk(KERN_DEFAULT "name:%s, steps:%d speed:%d step_freq:%d curr_freq:%d is_rotating:%d is_calibrating:%d rotate_steps:%d rotate_index:%d direction:%d\n",
	       config->name, READ_ONCE(dev->steps), READ_ONCE(dev->speed),
	       READ_ONCE(dev->step_freq), READ_ONCE(dev->curr_freq),
	       READ_ONCE(dev->is_rotating), READ_ONCE(dev->is_calibrating),
	       READ_ONCE(dev->rotate_steps), READ_ONCE(dev->rotate_index),
	       READ_ONCE(dev->direction));
	printk(KERN_DEFAULT "start_angle:%d end_angle:%d max_steps:%d limit_min:%d limit_max:%d forward_direction:%d step0_angle:%d max_speed:%d\n",
	       config->start_angle, config->end_angle, config->max_steps,
	       READ_ONCE(config->limit_min), READ_ONCE(config->limit_max),
	       config->forward_direction, config->step0_angle, config->max_speed);
	printk(KERN_DEFAULT "model: name:%s phase:%d teeth:%u r_ration:%d r_ration_div:%d beats:%d start_freq:%u response_freq:%u\n",
	       model->name, model->phase, model->teeth, model->r_ration,
	       model->r_ration_div, model->beats, model->start_freq, model->response_freq);
	printk(KERN_DEFAULT "construct: phy_min_steps:%d phy_max_steps:%d phy_start_angle:%d phy_end_angle:%d master teeth:%d slave teeth:%d\n",
	       config->phy_min_steps, config->phy_max_steps, config->phy_start_angle,
	       config->phy_end_angle, config->master_teeth, config->slave_teeth);
	printk(KERN_DEFAULT "-------------------------------------------\n");
	return 0;
}

static void fill_info(const struct motor_config *config, struct motor_info *info)
{
	// The span is the difference of the two end angles, cut to 16 bits: a start of 10 and an end
	// of 350 give 340.
	info->angle_span = (u16)(config->end_angle - config->start_angle);
	info->max_speed = config->max_speed;
	info->max_steps = config->max_steps;
	info->phy_min_steps = config->phy_min_steps;
	info->phy_max_steps = config->phy_max_steps;
	info->step0_angle = config->step0_angle;
	info->forward_direction = config->forward_direction;
}

static long copy_record_out(void __user *to, const void *record, size_t size)
{
	// copy_to_user returns the number of bytes it could not copy, so even a partly written record
	// is reported as -EFAULT.
	return copy_to_user(to, record, size) ? -EFAULT : 0;
}

long motor_ioctl(struct file *file, unsigned int cmd, unsigned long arg)
{
	struct motor_dev *dev = file->private_data;
	void __user *user = (void __user *)arg;
	union {
		struct motor_info info;
		struct motor_state state;
		struct motor_limit limit;
		struct motor_action action;
		struct motor_run_time run_time;
	} record;

	if (!motor_supported[dev->config->motor_index])
		return 0;
	if (_IOC_TYPE(cmd) != MOTOR_IOC_MAGIC) {
		pr_err_ratelimited("gpio motors cmd type error!\n");
		return -ENOTTY;
	}
	if (_IOC_NR(cmd) > MOTOR_IOC_LAST_NR) {
		pr_err_ratelimited("gpio motors cmd NR error!\n");
		return -ENOTTY;
	}
	memset(&record, 0, sizeof(record));

	switch (cmd) {
	case MOTOR_IOC_GET_INFO:
		fill_info(dev->config, &record.info);
		return copy_record_out(user, &record.info, sizeof(record.info));
	case MOTOR_IOC_GET_STATE:
		if (!dev->get_state)
			return 0;
		dev->get_state(&record.state, dev);
		return copy_record_out(user, &record.state, sizeof(record.state));
	case MOTOR_IOC_GET_RUN_TIME:
		if (!dev->get_run_time)
			return 0;
		dev->get_run_time(&record.run_time, dev);
		return copy_record_out(user, &record.run_time, sizeof(record.run_time));
	case MOTOR_IOC_SET_LIMIT:
		if (copy_from_user(&record.limit, user, sizeof(record.limit)))
			return -EFAULT;
		return motor_set_limit(dev, record.limit.lower, record.limit.upper);
	case MOTOR_IOC_DUMP:
		return motor_dump(dev);
	case MOTOR_IOC_ACTION:
		if (copy_from_user(&record.action, user, sizeof(record.action)))
			return -EFAULT;
		return motor_action(dev, &record.action);
	default:
		pr_err_ratelimited("unsupported gpio motors cmd\n");
		return -ENOIOCTLCMD;
	}
}
