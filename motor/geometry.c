// SPDX-License-Identifier: GPL-2.0
/*
 * The step limits of one motor, derived once at load from its gears and angles,
 * and the range a move target must lie in.
 *
 * Position 0 sits at start_angle when positions grow with the angle (forward_direction
 * 1), else at end_angle; every other limit is the step count of its angle's distance
 * from there. Every count is derived without a wrap and must fit the signed 16-bit
 * positions with room for its negation; so must a calibration's run, which crosses the
 * whole physical range and a margin more. Whatever does not fit is refused here, so
 * nothing later has to wrap. User limits are stored as given and applied only inside
 * 0..max_steps.
 */
#include <linux/kernel.h>
#include <linux/printk.h>
#include "model.h"

/* Steps for the angle from @to to @from. */
static s64 steps_between(const struct motor_config *config, s16 from, s16 to)
{
	return angle_to_steps_exact(config, (s32)from - to);
}

static bool angles_valid(const struct motor_config *config)
{
	if (config->phy_start_angle <= config->start_angle &&
	    config->start_angle <= config->end_angle &&
	    config->end_angle <= config->phy_end_angle)
		return true;
	pr_err("motor angle error: phy start:%d phy end:%d usr start:%d usr end:%d\n",
	       config->phy_start_angle, config->phy_end_angle,
	       config->start_angle, config->end_angle);
	return false;
}

/* Whether @steps fits a position; logs it, named @what, when it does not. */
static bool steps_fit(const struct motor_config *config, const char *what, s64 steps)
{
	if (abs(steps) <= MOTOR_STEPS_MAX)
		return true;
	pr_err("%s step count error: %s:%lld\n", config->name, what, (long long)steps);
	return false;
}

int motor_setup_geometry(struct motor_config *config)
{
	s64 phy_min, phy_max, max_steps, calibration;

	if (!config->master_teeth || !config->slave_teeth) {
		pr_err("%s gear teeth error: master teeth:%u slave teeth:%u\n", config->name,
		       config->master_teeth, config->slave_teeth);
		return -1;
	}
	if (!angles_valid(config))
		return -1;
	if (config->forward_direction == 1) {
		phy_min = steps_between(config, config->phy_start_angle, config->start_angle);
		phy_max = steps_between(config, config->phy_end_angle, config->start_angle);
	} else {
		phy_min = -steps_between(config, config->phy_end_angle, config->end_angle);
		phy_max = -steps_between(config, config->phy_start_angle, config->end_angle);
	}
	max_steps = steps_between(config, config->end_angle, config->start_angle);
	calibration = angle_to_steps_exact(config, CALIBRATION_MARGIN_DEGREES) +
		      phy_max - phy_min;
	if (!steps_fit(config, "phy_min_steps", phy_min) ||
	    !steps_fit(config, "phy_max_steps", phy_max) ||
	    !steps_fit(config, "max_steps", max_steps) ||
	    !steps_fit(config, "calibration_steps", calibration))
		return -1;

	config->phy_min_steps = (s16)phy_min;
	config->phy_max_steps = (s16)phy_max;
	config->max_steps = (s16)max_steps;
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
