// SPDX-License-Identifier: GPL-2.0
/*
 * The built-in motor models and the conversions from degrees and speeds to
 * steps and step rates.
 *
 * One output turn is drive_beats x teeth x r_ration / r_ration_div motor steps, times
 * the gear ratio slave_teeth / master_teeth. The whole product is formed first and
 * divided once, in signed 32-bit arithmetic truncating toward zero, so a negative angle
 * gives exactly the negative of the positive one; the result keeps the low 16 bits.
 */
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

s16 angle_to_steps(const struct motor_config *config, s16 angle)
{
	const struct motor_model *model = config->model;
	s32 numerator = (s32)angle * config->drive_beats * config->slave_teeth *
			model->teeth * model->r_ration;
	s32 denominator = 360 * (s32)model->r_ration_div * config->master_teeth;

	return (s16)(numerator / denominator);
}

int speed_to_freq(const struct motor_config *config, s16 speed)
{
	const struct motor_model *model = config->model;
	int cap = config->drive_beats * model->response_freq / model->beats;
	s16 magnitude = speed < 0 ? (s16)-speed : speed;
	s16 freq = (s16)(angle_to_steps(config, magnitude) / 10);

	if (freq > cap || freq <= 0)
		return cap;
	return freq;
}
