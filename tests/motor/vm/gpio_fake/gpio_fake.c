// SPDX-License-Identifier: GPL-2.0
/*
 * gpio_fake: a test-only GPIO chip of eight output lines that remembers what
 * was driven onto them.
 *
 * There is no hardware behind the lines: set() stores the level and counts each
 * change from low to high, so a test reads from debugfs how many step pulses a
 * driver gave every line and where it left it. The parameter base= puts the
 * lines at fixed numbers, as board code does for users of the integer GPIO API;
 * can_sleep=1 makes the chip say that setting a line may sleep, as an I2C or SPI
 * expander does (gpiolib then warns at every write made where sleeping is not allowed).
 *
 * A write to a line nobody requested is a driver's fault (on a board that pin may
 * belong to another driver), yet gpiolib's integer API passes it on: the chip counts
 * such writes in gpio_fake/unrequested_writes. It knows which lines are held from
 * its own request() and free(), which gpiolib calls around every holder on each
 * kernel; the kernels' own query (gpiochip_is_requested on 6.1) is gone from 6.12,
 * whose replacement allocates and so cannot run in a step timer's handler.
 *
 * The chip also stamps every write to its first line with the monotonic clock, the
 * last STAMPS of them in a ring, so a test can time a driver's steps from the writes.
 *
 * A head with end stops hangs on the first four lines, coils A to D of a stepper:
 * whenever coil D has been written, the four levels that form a row of the half-step
 * table turn it one row on or back, and its position (gpio_fake/head_position, 0 at
 * load) follows, but never past the stops head_min and head_max (parameters, writable
 * at run time; equal, the default, means no stops): driven against a stop, the motor
 * loses its steps there, as a real one does. Released coils leave the head where it is.
 *
 * debugfs: gpio_fake/<line number>/level (0 or 1), gpio_fake/<line>/rising,
 * gpio_fake/unrequested_writes, gpio_fake/head_position, gpio_fake/first_line_writes
 * (a count) and gpio_fake/first_line_stamps (STAMPS nanosecond values, write n at
 * n % STAMPS).
 *
 * Lock: fake_lock guards the levels, the held lines, the counters and the stamps.
 * Drivers set lines from hrtimer handlers in hard interrupt context, on PREEMPT_RT too,
 * so it is a raw spinlock taken with interrupts off (a plain spinlock sleeps under
 * PREEMPT_RT, where two motors' timers on two CPUs then meet in it); debugfs reads a
 * single aligned value without it.
 */
#include <linux/debugfs.h>
#include <linux/gpio/driver.h>
#include <linux/module.h>
#include <linux/spinlock.h>
#include <linux/timekeeping.h>

#define FAKE_LINES 8
#define STAMPS 4096

static int base = -1;
module_param(base, int, 0444);
MODULE_PARM_DESC(base, "number of the first line (default -1: the kernel chooses)");

static bool can_sleep;
module_param(can_sleep, bool, 0444);
MODULE_PARM_DESC(can_sleep, "say that setting a line may sleep (default 0)");

static DEFINE_RAW_SPINLOCK(fake_lock);
static u8 levels[FAKE_LINES];
static u32 rising[FAKE_LINES];
static bool held[FAKE_LINES];
static u32 unrequested_writes;
static u32 first_line_writes;
static u64 first_line_stamps[STAMPS];
static struct debugfs_blob_wrapper stamps_blob = {
	.data = first_line_stamps,
	.size = sizeof(first_line_stamps),
};
static struct dentry *fake_dir;

static int head_min;
module_param(head_min, int, 0644);
MODULE_PARM_DESC(head_min, "position of the head's lower end stop");
static int head_max;
module_param(head_max, int, 0644);
MODULE_PARM_DESC(head_max, "position of the head's upper end stop (equal to head_min: none)");
/* The half-step rows as the levels of coils A (bit 3) to D (bit 0). */
static const u8 head_rows[8] = { 0x8, 0xc, 0x4, 0x6, 0x2, 0x3, 0x1, 0x9 };
static int head_row;
static atomic_t head_position = ATOMIC_INIT(0);

/* Called under fake_lock once coil D of the head has been written. */
static void head_follow(void)
{
	u8 pattern = levels[0] << 3 | levels[1] << 2 | levels[2] << 1 | levels[3];
	int low = READ_ONCE(head_min), high = READ_ONCE(head_max);
	int row, turn, position;

	for (row = 0; row < ARRAY_SIZE(head_rows) && head_rows[row] != pattern; row++)
		;
	if (row == ARRAY_SIZE(head_rows))
		return;
	turn = (row - head_row) & 7;
	head_row = row;
	position = atomic_read(&head_position) + (turn == 1) - (turn == 7);
	if (low < high)
		position = clamp(position, low, high);
	atomic_set(&head_position, position);
}

static void fake_set(struct gpio_chip *chip, unsigned int offset, int value)
{
	unsigned long flags;

	raw_spin_lock_irqsave(&fake_lock, flags);
	if (offset == 0)
		first_line_stamps[first_line_writes++ % STAMPS] = ktime_get_ns();
	if (!held[offset])
		unrequested_writes++;
	if (value && !levels[offset])
		rising[offset]++;
	levels[offset] = value ? 1 : 0;
	if (offset == 3)
		head_follow();
	raw_spin_unlock_irqrestore(&fake_lock, flags);
}

static void fake_hold(unsigned int offset, bool hold)
{
	unsigned long flags;

	raw_spin_lock_irqsave(&fake_lock, flags);
	held[offset] = hold;
	raw_spin_unlock_irqrestore(&fake_lock, flags);
}

static int fake_request(struct gpio_chip *chip, unsigned int offset)
{
	fake_hold(offset, true);
	return 0;
}

static void fake_free(struct gpio_chip *chip, unsigned int offset)
{
	fake_hold(offset, false);
}

static int fake_get(struct gpio_chip *chip, unsigned int offset)
{
	return READ_ONCE(levels[offset]);
}

static int fake_direction_output(struct gpio_chip *chip, unsigned int offset, int value)
{
	fake_set(chip, offset, value);
	return 0;
}

static int fake_get_direction(struct gpio_chip *chip, unsigned int offset)
{
	return GPIO_LINE_DIRECTION_OUT;
}

static struct gpio_chip fake_chip = {
	.label = "gpio_fake",
	.owner = THIS_MODULE,
	.request = fake_request,
	.free = fake_free,
	.get_direction = fake_get_direction,
	.direction_output = fake_direction_output,
	.get = fake_get,
	.set = fake_set,
	.ngpio = FAKE_LINES,
	.can_sleep = false,
};

static int __init fake_init(void)
{
	struct dentry *line_dir;
	char name[12];
	unsigned int i;
	int ret;

	fake_chip.base = base;
	fake_chip.can_sleep = can_sleep;
	ret = gpiochip_add_data(&fake_chip, NULL);
	if (ret)
		return ret;
	fake_dir = debugfs_create_dir("gpio_fake", NULL);
	debugfs_create_u32("unrequested_writes", 0444, fake_dir, &unrequested_writes);
	debugfs_create_u32("first_line_writes", 0444, fake_dir, &first_line_writes);
	debugfs_create_blob("first_line_stamps", 0444, fake_dir, &stamps_blob);
	debugfs_create_atomic_t("head_position", 0444, fake_dir, &head_position);
	for (i = 0; i < FAKE_LINES; i++) {
		snprintf(name, sizeof(name), "%d", fake_chip.base + i);
		line_dir = debugfs_create_dir(name, fake_dir);
		debugfs_create_u8("level", 0444, line_dir, &levels[i]);
		debugfs_create_u32("rising", 0444, line_dir, &rising[i]);
	}
	return 0;
}

static void __exit fake_exit(void)
{
	debugfs_remove_recursive(fake_dir);
	gpiochip_remove(&fake_chip);
}

module_init(fake_init);
module_exit(fake_exit);
MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Test-only GPIO chip that records levels and rising edges");
