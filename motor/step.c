// SPDX-License-Identifier: GPL-2.0
/*
 * The step routine, run once per timer expiry in hard-interrupt context, taking its
 * moves from the hand-off of handoff.c.
 *
 * Each expiry takes a pending request, honours a stop request, then makes one
 * half-step and picks the rate of the next period from the acceleration table: the
 * ramp climbs one table row per step until it reaches the requested rate (or half the
 * distance), cruises, and falls one row per step once no more steps remain than it
 * took to climb, so the table index is back at 0 on the last step.
 *
 * The coils are written through the descriptors the move looked up when it requested
 * its lines, raw (the inversion of inverted lines is the module's own): no line is
 * looked up here, and nothing here takes a lock that sleeps on a real-time kernel.
 *
 * Lock: the device's step_lock, a raw spinlock, held for the whole of each step, so a
 * request or a stop written on another CPU is seen whole or not at all. The other
 * fields the step routine writes are its own while a run lasts and are written whole
 * with WRITE_ONCE for lockless readers.
 */
#include <linux/gpio/consumer.h>
#include <linux/kernel.h>
#include <linux/spinlock.h>
#include "engine.h"

const u8 half_step_table[MOTOR_PHASES][MOTOR_COILS] = {
	{ 1, 0, 0, 0 },
	{ 1, 1, 0, 0 },
	{ 0, 1, 0, 0 },
	{ 0, 1, 1, 0 },
	{ 0, 0, 1, 0 },
	{ 0, 0, 1, 1 },
	{ 0, 0, 0, 1 },
	{ 1, 0, 0, 1 },
};

/* Percentages of the model's top rate: an S-shaped rise from 10 to 99. */
const s32 accel_table[MOTOR_ACCEL_SIZE] = {
	10, 10, 10, 10, 10, 10, 10, 11, 11, 11, 11, 11, 12, 12, 12, 12,
	13, 13, 14, 14, 14, 15, 15, 16, 16, 17, 18, 19, 19, 20, 21, 22,
	23, 24, 25, 26, 28, 29, 31, 32, 34, 36, 38, 40, 42, 44, 46, 48,
	50, 53, 56, 59, 62, 65, 67, 69, 71, 73, 75, 77, 79, 81, 83, 85,
	86, 87, 88, 89, 90, 90, 91, 92, 93, 93, 94, 94, 95, 95, 96, 96,
	96, 97, 97, 97, 98, 98, 98, 98, 99, 99, 99, 99, 99, 99,
};

void motor_coils_idle(struct motor_dev *dev)
{
	const struct motor_hw *hw = dev->config->hw;
	int level = hw->opp ? 1 : 0;
	int i;

	for (i = 0; i < MOTOR_COILS; i++)
		gpiod_set_raw_value(hw->descs[i], level);
}

static void take_request(struct motor_dev *dev, struct motor_hw *hw)
{
	const struct move_request *request = &dev->request;
	s16 rotate_steps;

	WRITE_ONCE(dev->request_pending, 0);
	if (request->mode == MOVE_ABSOLUTE)
		rotate_steps = (s16)(request->steps - READ_ONCE(dev->steps));
	else if (request->mode == MOVE_RELATIVE)
		rotate_steps = request->steps;
	else
		return;
	WRITE_ONCE(dev->rotate_steps, rotate_steps);
	WRITE_ONCE(dev->direction, rotate_steps > 0 ? 1 : -1);
	if (rotate_steps != 0)
		WRITE_ONCE(dev->is_rotating, 1);
	WRITE_ONCE(dev->step_freq, request->freq);
	WRITE_ONCE(dev->speed, request->speed);
	if (!dev->config->acc_dec_disable && request->freq > hw->ramp_min_freq) {
		WRITE_ONCE(hw->ramp_limit, min_t(s32, hw->accel_size - 1,
						 abs(rotate_steps) / 2));
		WRITE_ONCE(hw->ramp_state, RAMP_ACCEL);
	} else {
		WRITE_ONCE(hw->ramp_limit, 0);
		WRITE_ONCE(hw->ramp_state, RAMP_NONE);
		WRITE_ONCE(dev->curr_freq, request->freq);
	}
}

static void honour_stop(struct motor_dev *dev, struct motor_hw *hw)
{
	s32 index = READ_ONCE(hw->accel_index);

	if (dev->config->acc_dec_disable || READ_ONCE(dev->curr_freq) <= hw->ramp_min_freq) {
		WRITE_ONCE(dev->rotate_steps, 0);
	} else {
		WRITE_ONCE(dev->rotate_steps,
			   (s16)(READ_ONCE(dev->direction) < 0 ? -index : index));
		WRITE_ONCE(hw->ramp_state, RAMP_DECEL);
	}
	WRITE_ONCE(hw->stop_request, 0);
}

static s32 table_freq(const struct motor_dev *dev, const struct motor_hw *hw, s32 index)
{
	return dev->config->model->response_freq * hw->accel[index] / 100;
}

/* Picks the rate of the next period; the rate written here governs it. */
static void ramp(struct motor_dev *dev, struct motor_hw *hw, s16 rotate_steps)
{
	s32 index = READ_ONCE(hw->accel_index);
	s32 limit = READ_ONCE(hw->ramp_limit);
	s32 remaining = abs(rotate_steps);
	s32 freq;

	switch (READ_ONCE(hw->ramp_state)) {
	case RAMP_ACCEL:
		freq = table_freq(dev, hw, index);
		if (freq >= READ_ONCE(dev->step_freq)) {
			freq = READ_ONCE(dev->step_freq);
			limit = index;
			WRITE_ONCE(hw->ramp_limit, limit);
		} else if (index + 1 < hw->accel_size) {
			index++;
			WRITE_ONCE(hw->accel_index, index);
		}
		WRITE_ONCE(dev->curr_freq, freq);
		if (index >= limit)
			WRITE_ONCE(hw->ramp_state, remaining > limit ? RAMP_CRUISE : RAMP_DECEL);
		break;
	case RAMP_CRUISE:
		if (remaining <= limit)
			WRITE_ONCE(hw->ramp_state, RAMP_DECEL);
		break;
	case RAMP_DECEL:
		index = max_t(s32, index - 1, 0);
		WRITE_ONCE(hw->accel_index, index);
		WRITE_ONCE(dev->curr_freq, table_freq(dev, hw, index));
		break;
	default:
		break;
	}
}

int motor_step(void *context)
{
	struct motor_hw *hw = context;
	struct motor_dev *dev = hw->dev;
	const struct motor_config *config = dev->config;
	s8 direction;
	s16 rotate_steps;
	s8 index;
	int i;

	raw_spin_lock(&dev->step_lock);
	if (dev->request_pending)
		take_request(dev, hw);
	if (hw->stop_request)
		honour_stop(dev, hw);

	rotate_steps = READ_ONCE(dev->rotate_steps);
	if (dev->is_rotating != 1 || rotate_steps == 0) {
		motor_coils_idle(dev);
		WRITE_ONCE(hw->timer_active, 0);
		WRITE_ONCE(dev->is_rotating, 0);
		WRITE_ONCE(dev->rotate_steps, 0);
		raw_spin_unlock(&dev->step_lock);
		return 0;
	}

	direction = READ_ONCE(dev->direction);
	/* Masking is a true modulo for any coil_direction, negative sums included. */
	index = (s8)((READ_ONCE(dev->rotate_index) + direction * config->coil_direction) &
		     (MOTOR_PHASES - 1));
	WRITE_ONCE(dev->rotate_index, index);
	rotate_steps = (s16)(rotate_steps - direction);
	WRITE_ONCE(dev->rotate_steps, rotate_steps);
	WRITE_ONCE(dev->steps, (s16)(READ_ONCE(dev->steps) + direction));
	for (i = 0; i < MOTOR_COILS; i++) {
		int level = half_step_table[index][i];

		gpiod_set_raw_value(hw->descs[i], hw->opp ? 1 - level : level);
	}

	if (!config->acc_dec_disable)
		ramp(dev, hw, rotate_steps);
	step_timer_set_freq(&hw->timer, READ_ONCE(dev->curr_freq));
	raw_spin_unlock(&dev->step_lock);
	return 1;
}
