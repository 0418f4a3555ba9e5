/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Motor models, the per-motor configuration, and the integer geometry that
 * turns configured degrees into step counts.
 *
 * Everything the driver does is counted in steps; only the configuration speaks in
 * degrees and gear constants. The conversions here are pure integer arithmetic on
 * plain records, so this header needs nothing but the kernel's fixed-width types.
 */
#ifndef TILTPAN_MODEL_H
#define TILTPAN_MODEL_H

#include <linux/types.h>

#define MOTOR_NAME_LEN 16
/* The driver half-steps through an 8-row phase table. */
#define MOTOR_DRIVE_BEATS 8
#define MOTOR_MODEL_COUNT 5
/* Positions, distances and limits are signed 16-bit step counts. */
#define MOTOR_STEPS_MAX 32767
/* Speeds travel as signed 16-bit values: a larger one would read as negative. */
#define MOTOR_SPEED_MAX 32767
/* A calibration drives this far beyond the whole physical range. */
#define CALIBRATION_MARGIN_DEGREES 10

struct motor_hw;

/* One row of the model table. */
struct motor_model {
	char name[MOTOR_NAME_LEN];
	u8 phase;
	u8 beats;
	u16 teeth;
	u16 r_ration;
	u16 r_ration_div;
	u16 start_freq;
	u16 response_freq;	/* top step rate; the 100 % of the acceleration table */
};

/* One motor's configuration, filled at load from the parameters of its axis. */
struct motor_config {
	char name[MOTOR_NAME_LEN];	/* "x-motor" or "y-motor" */
	s32 motor_index;
	const char *model_name;
	const struct motor_model *model;
	s16 phy_start_angle;
	s16 phy_end_angle;
	s16 phy_min_steps;
	s16 phy_max_steps;
	u16 master_teeth;
	u16 slave_teeth;
	s32 acc_dec_disable;
	s32 interface;
	struct motor_hw *hw;
	u16 drive_beats;
	s16 max_steps;
	u16 max_speed;
	s16 start_angle;
	s16 end_angle;
	s16 step0_angle;
	s16 limit_min;		/* user limits, under the device's rotate_lock */
	s16 limit_max;
	s8 coil_direction;
	s8 forward_direction;
};

extern const struct motor_model motor_models[MOTOR_MODEL_COUNT];

/* The first row named exactly @name, or NULL (also for a NULL name). */
const struct motor_model *find_motor_model(const char *name);

/* Steps of the output for @angle degrees, truncated toward zero, without any wrap. */
s64 angle_to_steps_exact(const struct motor_config *config, s32 angle);

/* Steps of the output for @angle degrees, truncated toward zero, wrapped to 16 bits. */
s16 angle_to_steps(const struct motor_config *config, s16 angle);

/*
 * Step rate for @speed tenths of a degree per second: the model's top rate for 0 and
 * for every speed beyond it, and at least 1 step a second for any other.
 */
int speed_to_freq(const struct motor_config *config, s16 speed);

/*
 * Derives the step limits from the configured gears and angles. Returns 0, or -1 after
 * logging why the motor cannot work: zero teeth, inconsistent angles, or a step count
 * (a limit, or the run of a calibration) beyond MOTOR_STEPS_MAX.
 */
int motor_setup_geometry(struct motor_config *config);

/* The range a move target must lie in: physical with @phy_range, else the user range. */
void motor_target_range(const struct motor_config *config, bool phy_range,
			s16 *lowest, s16 *highest);

#endif /* TILTPAN_MODEL_H */
