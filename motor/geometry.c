// SPDX-License-Identifier: GPL-2.0
/*
 * The step limits of one motor, derived once at load from its angles, and
 * the range a move target must lie in.
 *
 * Position 0 sits at start_angle when positions grow with the angle (forward_direction
 * 1), else at end_angle; every other limit is the step count of its angle's distance
 * from there. User limits are stored as given and applied only inside 0..max_steps.
 */
#include <linux/kernel.h>
#include "model.h"

/* The conversion divides by these; a zero one cannot describe a motor. */
static bool divisors_valid(const struct motor_config *config)
{
	return config->master_teeth != 0 && config->model->r_ration_div != 0 &&
	       config->model->beats != 0;
}

/* Steps for the angle from @to to @from, in 16-bit arithmetic. */
static s16 steps_between(const struct motor_config *config, s16 from, s16 to)
{
	return angle_to_steps(config, (s16)(from - to));
}

int motor_setup_geometry(struct motor_config *config)
{
	if (config->phy_start_angle > config->start_angle ||
	    config->end_angle > config->phy_end_angle || !divisors_valid(config)) {
		pr_err("motor angle error: phy start:%d phy end:%d usr start:%d usr end:%d\n",
		       config->phy_start_angle, config->phy_end_angle,
		       config->start_angle, config->end_angle);
		return -1;
	}
	if (config->forward_direction == 1) {
		config->phy_min_steps = steps_between(config, config->phy_start_angle,
						      config->start_angle);
		config->phy_max_steps = steps_between(config, config->phy_end_angle,
						      config->start_angle);
	} else {
		config->phy_min_steps = (s16)-steps_between(config, config->phy_end_angle,
							    config->end_angle);
		config->phy_max_steps = (s16)-steps_between(config, config->phy_start_angle,
							    config->end_angle);
	}
	config->max_steps = steps_between(config, config->end_angle, config->start_angle);
	config->limit_max = config->max_steps;
	config->limit_min = 0;
	config->step0_angle = config->forward_direction == 1 ?
			      config->start_angle : config->end_angle;
	return 0;
}

void motor_target_range(const struct motor_config *config, bool phy_range,
			s16 *lowest, s16 *highest)
{
	if (phy_range) {
		*lowest = config->phy_min_steps;
		*highest = config->phy_max_steps;
		return;
	}
	*lowest = max_t(s16, READ_ONCE(config->limit_min), 0);
	*highest = min_t(s16, config->max_steps, READ_ONCE(config->limit_max));
}
