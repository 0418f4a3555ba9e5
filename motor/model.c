// SPDX-License-Identifier: GPL-2.0
/*
 * The built-in motor models and the conversions from degrees and speeds to
 * steps and step rates.
 *
 * One output turn is drive_beats x teeth x r_ration / r_ration_div motor steps, times
 * the gear ratio slave_teeth / master_teeth. The whole product is formed first, in 64
 * bits so that no gear overflows it, and divided once, truncating toward zero, so a
 * negative angle gives exactly the negative of the positive one. Positions keep the low
 * 16 bits of that; a speed's rate is taken from the whole count, so it never wraps.
 */
#include <linux/kernel.h>
#include <linux/math64.h>
#include <linux/string.h>
#include "model.h"

const struct motor_model motor_models[MOTOR_MODEL_COUNT] = {
	{ "24BYJ48_64", 4, 8, 8, 64, 1, 500, 1000 },
	{ "35BYJ46_30", 4, 8, 6, 30, 1, 350, 700 },
	{ "24BYJ48_25", 4, 8, 8, 25, 1, 500, 1000 },
	{ "24BYJ48_32", 4, 8, 8, 32, 1, 500, 1000 },
	{ "35BYJ46_22P3", 4, 8, 12, 223, 10, 1000, 1200 },
};

const struct motor_model *find_motor_model(const char *name)
{
	int i;

	if (!name)
		return NULL;
	for (i = 0; i < MOTOR_MODEL_COUNT; i++)
		if (strcmp(motor_models[i].name, name) == 0)
			return &motor_models[i];
	return NULL;
}

s64 angle_to_steps_exact(const struct motor_config *config, s32 angle)
{
	const struct motor_model *model = config->model;
	s64 numerator = (s64)angle * config->drive_beats * config->slave_teeth *
			model->teeth * model->r_ration;
	s32 denominator = 360 * (s32)model->r_ration_div * config->master_teeth;

	return div_s64(numerator, denominator);
}

s16 angle_to_steps(const struct motor_config *config, s16 angle)
{
	return (s16)angle_to_steps_exact(config, angle);
}

int speed_to_freq(const struct motor_config *config, s16 speed)
{
	const struct motor_model *model = config->model;
	int cap = config->drive_beats * model->response_freq / model->beats;
	s64 freq = angle_to_steps_exact(config, abs((s32)speed)) / 10;

	if (speed == 0 || freq > cap)
		return cap;
	/* A speed slower than one step a second still moves, at one step a second. */
	return freq < 1 ? 1 : (int)freq;
}
