/*
 * peek.c: reading a simulated motor's records through the loaded module's symbols.
 * Built against the test kernel's headers like the module itself, so the records are
 * laid out exactly as the module lays them out.
 */
#include <linux/kernel.h>
#include "../../engine.h"
#include "../../module.h"
#include "peek.h"
#include "sim.h"

/* Each call looks the module's globals up by name again, so no pointer is kept across an unload
   and reload. With no copy open the lookup gives NULL, and each function then returns its failure
   value or does nothing. No lock is taken here, so the caller must keep the copy loaded during a
   call. */
static struct motor_dev *motor(int index)
{
	struct motor_dev **devs = tp_sim_symbol("motor_devs");

	if (!devs || index < 0 || index >= MOTOR_COUNT)
		return NULL;
	return devs[index];
}

int tp_peek_motor(int index, struct tp_peek *out)
{
	struct motor_dev *dev = motor(index);
	struct motor_hw *hw;

	if (!dev)
		return -1;
	hw = dev->config->hw;
	out->steps = READ_ONCE(dev->steps);
	out->rotate_steps = READ_ONCE(dev->rotate_steps);
	out->speed = READ_ONCE(dev->speed);
	out->is_rotating = READ_ONCE(dev->is_rotating);
	out->is_calibrating = READ_ONCE(dev->is_calibrating);
	out->rotate_index = READ_ONCE(dev->rotate_index);
	out->direction = READ_ONCE(dev->direction);
	out->step_freq = READ_ONCE(dev->step_freq);
	out->curr_freq = READ_ONCE(dev->curr_freq);
	out->request_pending = READ_ONCE(dev->request_pending);
	out->stop_request = READ_ONCE(hw->stop_request);
	out->timer_active = READ_ONCE(hw->timer_active);
	out->accel_index = READ_ONCE(hw->accel_index);
	out->ramp_limit = READ_ONCE(hw->ramp_limit);
	out->ramp_min_freq = hw->ramp_min_freq;
	out->ramp_state = READ_ONCE(hw->ramp_state);
	out->limit_min = READ_ONCE(dev->config->limit_min);
	out->limit_max = READ_ONCE(dev->config->limit_max);
	out->devno = dev->devno;
	return 0;
}

int tp_peek_timer_motor(const void *timer)
{
	/* This symbol is an array of structs, not of pointers like motor_devs, so its address is
	   already the first element. */
	struct motor_hw *hws = tp_sim_symbol("motor_hws");
	int i;

	for (i = 0; hws && i < MOTOR_COUNT; i++)
		if (timer == &hws[i].timer.timer)
			return i;
	return -1;
}

int tp_peek_hook_process_steps(int (*hook)(void *context), int (**steps)(void *context))
{
	struct motor_hw *hws = tp_sim_symbol("motor_hws");
	int hooked = 0;
	int i;

	for (i = 0; hws && i < MOTOR_COUNT; i++) {
		if (!hws[i].process_stepping || !hws[i].timer.step)
			continue;
		/* Save before replacing, since the hook calls the saved step. A second call on the same
		   copy would save the hook itself and make it recurse. */
		steps[i] = hws[i].timer.step;
		hws[i].timer.step = hook;
		/* Motors 0 and 1 both hooked give 1 | 2 = 3. */
		hooked |= 1 << i;
	}
	return hooked;
}

int tp_peek_step_motor(const void *context)
{
	struct motor_hw *hws = tp_sim_symbol("motor_hws");
	int i;

	/* The hook leaves timer.context alone, so it still receives the motor_hw address matched here. */
	for (i = 0; hws && i < MOTOR_COUNT; i++)
		if (context == &hws[i])
			return i;
	return -1;
}

int tp_peek_major(void)
{
	int *major = tp_sim_symbol("motor_major");

	return major ? *major : 0;
}

void tp_peek_set_major(int major)
{
	int *slot = tp_sim_symbol("motor_major");

	if (slot)
		*slot = major;
}
