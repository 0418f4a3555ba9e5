// SPDX-License-Identifier: GPL-2.0
/*
 * The tiltpan module as a whole: its load parameters, the load sequence that
 * registers up to two motors, the GPIO binding and the unload sequence.
 *
 * Every supported axis's configuration is checked before any motor is registered: an
 * error in it (no such model, gears or angles that cannot work, a speed beyond the
 * 16-bit speeds, a line number the module refuses or names twice) fails the whole load
 * with nothing created, so no node of a load that fails can ever be opened. Any later
 * trouble with one motor (memory, device numbers, hardware, device node) skips only
 * that motor, undoing what was done for it in reverse order. The lines themselves are
 * requested only by each move, so a GPIO chip that probes after the load still works.
 * A motor's state and rotate_lock are ready before its character device is added,
 * because it can be opened and commanded from that moment.
 *
 * Load and unload run alone, before the first open and after the last close; they take
 * no lock. The parameters are read once, at load. TILTPAN_VERSION, the package's
 * version, comes from the build (Kbuild, from dkms.conf; CMake for the test build).
 */
#include <linux/cdev.h>
#include <linux/device.h>
#include <linux/errno.h>
#include <linux/fs.h>
#include <linux/init.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/moduleparam.h>
#include <linux/mutex.h>
#include <linux/printk.h>
#include <linux/slab.h>
#include <linux/spinlock.h>
#include <linux/string.h>
#include <linux/version.h>
#include <linux/workqueue.h>
#include "commands.h"
#include "module.h"

#define MOTOR_MAJOR 151

/* The load parameters of one axis; they are read only during load. */
struct axis_params {
	int support;
	int interface;
	int gpio_a;
	int gpio_b;
	int gpio_c;
	int gpio_d;
	int gpio_opp;
	unsigned short max_speed;
	int direction;
	int forward_direction;
	char *model;
	short start_angle;
	short end_angle;
	short phy_start_angle;
	short phy_end_angle;
	unsigned short master_teeth;
	unsigned short slave_teeth;
	int acc_dec_disable;
	int pwm_set;
};

static struct axis_params axis_params[MOTOR_COUNT] = {
	[0 ... MOTOR_COUNT - 1] = { .support = 1, .forward_direction = 1 },
};

/* One parameter of an axis: CONFIG_<axis>_MOTOR_<name>, read into the field given. */
#define AXIS_PARAM(axis, index, name, field, type, text) \
	module_param_named(CONFIG_##axis##_MOTOR_##name, axis_params[index].field, type, 0644); \
	MODULE_PARM_DESC(CONFIG_##axis##_MOTOR_##name, text)

/* The 19 parameters of one axis, the same for X (index 0) and Y (index 1). */
#define AXIS_PARAMS(axis, index) \
	AXIS_PARAM(axis, index, SUPPORT, support, int, \
		"nonzero: the axis has a motor and is registered (default 1)"); \
	AXIS_PARAM(axis, index, INTERFACE, interface, int, \
		"hardware interface, 0 = GPIO, the only one bound (default 0)"); \
	AXIS_PARAM(axis, index, GPIO_A, gpio_a, int, \
		"GPIO line number of coil A, below 512, no other coil's (default 0)"); \
	AXIS_PARAM(axis, index, GPIO_B, gpio_b, int, \
		"GPIO line number of coil B, below 512, no other coil's (default 0)"); \
	AXIS_PARAM(axis, index, GPIO_C, gpio_c, int, \
		"GPIO line number of coil C, below 512, no other coil's (default 0)"); \
	AXIS_PARAM(axis, index, GPIO_D, gpio_d, int, \
		"GPIO line number of coil D, below 512, no other coil's (default 0)"); \
	AXIS_PARAM(axis, index, GPIO_OPP, gpio_opp, int, \
		"nonzero inverts every level written to the coil lines (default 0)"); \
	AXIS_PARAM(axis, index, MAX_SPEED, max_speed, ushort, \
		"speed cap, calibration speed, 0.1 degree/s, 0..32767; 0: top rate (default 0)"); \
	AXIS_PARAM(axis, index, DIRECTION, direction, int, \
		"phase-table rows per step, +1 or -1: the coil order; 0: no turn (default 0)"); \
	AXIS_PARAM(axis, index, FORWARD_DIRECTION, forward_direction, int, \
		"1: positions grow from START_ANGLE to END_ANGLE, -1: they fall (default 1)"); \
	AXIS_PARAM(axis, index, MODEL, model, charp, \
		"model: 24BYJ48_64, 35BYJ46_30, 24BYJ48_25, 24BYJ48_32, 35BYJ46_22P3 (none)"); \
	AXIS_PARAM(axis, index, START_ANGLE, start_angle, short, \
		"where the usable range begins, degrees (default 0)"); \
	AXIS_PARAM(axis, index, END_ANGLE, end_angle, short, \
		"where the usable range ends, degrees (default 0)"); \
	AXIS_PARAM(axis, index, PHY_START_ANGLE, phy_start_angle, short, \
		"end stop where the mechanical range begins, degrees (default 0)"); \
	AXIS_PARAM(axis, index, PHY_END_ANGLE, phy_end_angle, short, \
		"end stop where the mechanical range ends, degrees (default 0)"); \
	AXIS_PARAM(axis, index, CONSTRUCT_MASTER_TEETH, master_teeth, ushort, \
		"teeth of the gear on the motor shaft, nonzero (default 0)"); \
	AXIS_PARAM(axis, index, CONSTRUCT_SLAVE_TEETH, slave_teeth, ushort, \
		"teeth of the gear on the head, nonzero (default 0)"); \
	AXIS_PARAM(axis, index, ACC_AND_DEC_DISABLE, acc_dec_disable, int, \
		"nonzero turns the acceleration and deceleration ramps off (default 0)"); \
	AXIS_PARAM(axis, index, PWM_SET, pwm_set, int, \
		"accepted and not used (default 0)")

AXIS_PARAMS(X, 0);
AXIS_PARAMS(Y, 1);

static const char *const motor_names[MOTOR_COUNT] = { "x-motor", "y-motor" };
static const char *const gpio_labels[MOTOR_COUNT][MOTOR_COILS] = {
	{ "x_A", "x_B", "x_C", "x_D" },
	{ "y_A", "y_B", "y_C", "y_D" },
};

s32 motor_supported[MOTOR_COUNT];
struct motor_config motor_configs[MOTOR_COUNT];
struct motor_dev *motor_devs[MOTOR_COUNT];
int motor_major = MOTOR_MAJOR;
void (*const motor_interfaces[MOTOR_INTERFACE_COUNT])(struct motor_dev *dev) = {
	gpio_motor_bind,
	NULL,
};

static const struct file_operations motor_fops = {
	.owner = THIS_MODULE,
	.open = motor_open,
	.release = motor_release,
	.unlocked_ioctl = motor_ioctl,
#if LINUX_VERSION_CODE >= KERNEL_VERSION(5, 4, 0)
	/* 32-bit programs pass the same records: 16 bytes each, with no pointers. */
	.compat_ioctl = compat_ptr_ioctl,
#endif
};

void gpio_motor_bind(struct motor_dev *dev)
{
	dev->hw_init = gpio_motor_hw_init;
	dev->hw_exit = gpio_motor_hw_exit;
	dev->stop = motor_stop;
	dev->idle = motor_idle_held_lines;
	dev->get_state = motor_get_state;
	dev->submit_move = motor_submit_move;
	dev->get_run_time = motor_get_run_time;
	raw_spin_lock_init(&dev->step_lock);
	INIT_WORK(&dev->move_work, motor_move_work);
	INIT_WORK(&dev->calib_work, motor_calibrate_work);
}

int motor_hw_fill(void)
{
	int i;

	memset(motor_hws, 0, sizeof(motor_hws));
	for (i = 0; i < MOTOR_COUNT; i++) {
		const struct axis_params *params = &axis_params[i];
		struct motor_hw *hw = &motor_hws[i];
		const int lines[MOTOR_COILS] = {
			params->gpio_a, params->gpio_b, params->gpio_c, params->gpio_d,
		};
		int coil;

		if (!params->support || params->interface != 0)
			continue;
		strscpy(hw->name, motor_names[i], sizeof(hw->name));
		hw->opp = params->gpio_opp;
		for (coil = 0; coil < MOTOR_COILS; coil++) {
			hw->gpios[coil].gpio = lines[coil];
			/*
			 * A request drives its initial level: the idle one, or inverted lines
			 * would energise every coil until the first step, and for good after
			 * a move work that found nothing to run.
			 */
			hw->gpios[coil].flags = hw->opp ? GPIOF_OUT_INIT_HIGH : GPIOF_OUT_INIT_LOW;
			hw->gpios[coil].label = gpio_labels[i][coil];
		}
	}
	return 0;
}

static void fill_config(int index)
{
	const struct axis_params *params = &axis_params[index];
	struct motor_config *config = &motor_configs[index];

	strscpy(config->name, motor_names[index], sizeof(config->name));
	config->motor_index = index;
	config->interface = params->interface;
	config->max_speed = params->max_speed;
	config->coil_direction = (s8)params->direction;
	config->forward_direction = (s8)params->forward_direction;
	config->model_name = params->model;
	config->start_angle = params->start_angle;
	config->end_angle = params->end_angle;
	config->phy_start_angle = params->phy_start_angle;
	config->phy_end_angle = params->phy_end_angle;
	config->master_teeth = params->master_teeth;
	config->slave_teeth = params->slave_teeth;
	config->acc_dec_disable = params->acc_dec_disable;
	config->drive_beats = MOTOR_DRIVE_BEATS;
}

static int get_region(int index, dev_t *devno)
{
	int err;

	if (motor_major) {
		*devno = MKDEV(motor_major, index);
		return register_chrdev_region(*devno, 1, "motor");
	}
	err = alloc_chrdev_region(devno, index, 1, "motor");
	if (!err)
		motor_major = MAJOR(*devno);
	return err;
}

/* One argument since 6.4: the class no longer names its owner. */
static struct class *motor_class_create(const char *name)
{
#if LINUX_VERSION_CODE >= KERNEL_VERSION(6, 4, 0)
	return class_create(name);
#else
	return class_create(THIS_MODULE, name);
#endif
}

static void drop_motor(int index)
{
	kfree(motor_devs[index]);
	motor_devs[index] = NULL;
}

/* Binds an interface that exists in the table; any other leaves the motor unbound. */
static bool bind_interface(struct motor_dev *dev)
{
	s32 interface = dev->config->interface;

	if (interface < 0 || interface >= MOTOR_INTERFACE_COUNT || !motor_interfaces[interface])
		return false;
	motor_interfaces[interface](dev);
	return true;
}

static void init_state(struct motor_dev *dev)
{
	dev->steps = 0;
	dev->speed = dev->config->max_speed;
	mutex_init(&dev->rotate_lock);
	dev->rotate_index = 0;
	dev->direction = 1;
	dev->rotate_steps = 0;
	dev->is_rotating = 0;
	dev->is_calibrating = 0;
	dev->run_time_ms = 0;
}

/*
 * Registers one motor whose configuration is valid; trouble skips only this motor,
 * undoing the steps already done in reverse order.
 */
static void register_motor(int index)
{
	struct motor_config *config = &motor_configs[index];
	struct motor_dev *dev;
	int err;

	dev = kzalloc(sizeof(*dev), GFP_KERNEL);
	if (!dev)
		return;
	dev->config = config;
	motor_devs[index] = dev;

	if (get_region(index, &dev->devno)) {
		pr_err("can't get major %d for gpio motor\n", motor_major);
		goto free_dev;
	}
	if (!bind_interface(dev) || (dev->hw_init && dev->hw_init(dev) < 0)) {
		pr_err("failed to init motor hw\n");
		goto release_region;
	}
	init_state(dev);

	cdev_init(&dev->cdev, &motor_fops);
	dev->cdev.owner = THIS_MODULE;
	err = cdev_add(&dev->cdev, dev->devno, 1);
	if (err) {
		pr_err("Error %d adding %s dev\n", err, config->name);
		goto release_region;
	}
	dev->motor_class = motor_class_create(config->name);
	if (IS_ERR(dev->motor_class)) {
		pr_err("failed in creating class.\n");
		goto remove_cdev;
	}
	dev->motor_device = device_create(dev->motor_class, NULL, dev->devno, NULL,
					  "%s", config->name);
	if (IS_ERR(dev->motor_device)) {
		pr_err("failed in creating device.\n");
		goto destroy_class;
	}
	pr_info("Registered character driver %s\n", config->name);
	return;

destroy_class:
	class_destroy(dev->motor_class);
remove_cdev:
	cdev_del(&dev->cdev);
release_region:
	unregister_chrdev_region(dev->devno, 1);
free_dev:
	drop_motor(index);
}

static void unregister_motor(int index)
{
	struct motor_dev *dev = motor_devs[index];

	device_destroy(dev->motor_class, dev->devno);
	class_destroy(dev->motor_class);
	cdev_del(&dev->cdev);
	if (dev->hw_exit)
		dev->hw_exit(dev);
	unregister_chrdev_region(dev->devno, 1);
	drop_motor(index);
}

static void unregister_all(void)
{
	int i;

	for (i = 0; i < MOTOR_COUNT; i++)
		if (motor_supported[i] && motor_devs[i])
			unregister_motor(i);
}

/* Whether the line of @coil of axis @index is one of the lines named before it. */
static bool line_named_before(int index, int coil)
{
	unsigned int line = motor_hws[index].gpios[coil].gpio;
	int axis, other;

	for (axis = 0; axis <= index; axis++) {
		if (!motor_hws[axis].name[0])
			continue;	/* no GPIO binding: no lines */
		for (other = 0; other < (axis == index ? coil : MOTOR_COILS); other++)
			if (motor_hws[axis].gpios[other].gpio == line)
				return true;
	}
	return false;
}

/* The static checks of an axis's lines: each below MOTOR_GPIO_LIMIT, none named twice. */
static int check_lines(int index)
{
	int coil;

	if (!motor_hws[index].name[0])
		return 0;
	for (coil = 0; coil < MOTOR_COILS; coil++) {
		int line = motor_hws[index].gpios[coil].gpio;

		if ((unsigned int)line >= MOTOR_GPIO_LIMIT) {
			pr_err("invalid motor gpio %d\n", line);
			return -1;
		}
		if (line_named_before(index, coil)) {
			pr_err("%s gpio error: gpio %d named twice\n", motor_names[index], line);
			return -1;
		}
	}
	return 0;
}

/* Everything of one axis's configuration that can be known wrong without hardware. */
static int check_axis(int index)
{
	struct motor_config *config = &motor_configs[index];

	config->model = find_motor_model(config->model_name);
	if (!config->model) {
		pr_err("motor model %s match failed\n", config->model_name);
		return -1;
	}
	if (motor_setup_geometry(config))
		return -1;
	if (config->max_speed > MOTOR_SPEED_MAX) {
		pr_err("%s max speed error: max speed:%u\n", config->name, config->max_speed);
		return -1;
	}
	return check_lines(index);
}

/* A coil direction that moves the phase by whole cycles counts steps but turns nothing. */
static void warn_still_coils(int index)
{
	if (motor_configs[index].coil_direction % MOTOR_PHASES == 0)
		pr_warn("%s: direction %d does not turn the coils; positions count, nothing moves\n",
			motor_names[index], axis_params[index].direction);
}

static int __init motor_module_init(void)
{
	int i;

	for (i = 0; i < MOTOR_COUNT; i++) {
		motor_supported[i] = axis_params[i].support;
		if (motor_supported[i])
			fill_config(i);
	}
	motor_hw_fill();

	for (i = 0; i < MOTOR_COUNT; i++) {
		if (motor_supported[i] && check_axis(i)) {
			pr_err("motor %d init failed\n", i);
			return -1;
		}
	}
	for (i = 0; i < MOTOR_COUNT; i++) {
		if (motor_supported[i]) {
			warn_still_coils(i);
			register_motor(i);
		}
	}
	return 0;
}

static void __exit motor_module_exit(void)
{
	unregister_all();
	motor_step_queue_destroy();
}

module_init(motor_module_init);
module_exit(motor_module_exit);

MODULE_LICENSE("GPL v2");
MODULE_DESCRIPTION("STEPMOTOR driver");
MODULE_AUTHOR("vexo developers");
MODULE_VERSION(TILTPAN_VERSION);
