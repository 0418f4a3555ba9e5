/*
 * tiltpan_calibration_test.c: calibrating against an end stop in a real kernel, where
 * the calibration work waits on the system work queue for the move work it queued.
 *
 * The overdrive runs further than the physical range plus 10 degrees, so its pulses
 * are counted on the chip; the position is then the stop's. Both cases use y-motor,
 * whose ramps are off, so a calibration takes a fraction of a second.
 */
#include <errno.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "tiltpan_motors.h"
#include "vm_test.h"

#define POLL_MS 10
#define CALIBRATION_LIMIT_MS 30000

/* y-motor, positions growing as the angle falls: direction +1 drives towards the
 * lower positions, 10 degrees (59 steps) past its whole physical range of 100. */
static void calib_stay_with_wait_ends_at_the_end_stop(void)
{
	const struct tiltpan_motor *y = &tiltpan_motors[TILTPAN_Y];
	struct tiltpan_pulses pulses;
	struct motor_state state;
	int fd, result;

	if (!tiltpan_load())
		return;
	fd = tiltpan_open(TILTPAN_Y);
	if (fd >= 0) {
		tiltpan_pulses_start(&pulses, TILTPAN_Y, 0);
		result = tiltpan_act(fd, MOTOR_ACTION_CALIB_STAY, MOTOR_FLAG_WAIT, 0, 1);
		VM_CHECK(result == 0, "calibration: %s", strerror(-result));
		if (tiltpan_state(fd, &state))
			VM_CHECK(state.steps == y->info.phy_min_steps && !state.is_calibrating &&
					 !state.is_rotating,
				 "ended at %d (calibrating %d, rotating %d) instead of at the stop %d",
				 state.steps, state.is_calibrating, state.is_rotating,
				 y->info.phy_min_steps);
		tiltpan_pulses_move(&pulses, TILTPAN_Y, -(y->margin_steps + y->info.phy_max_steps -
							  y->info.phy_min_steps));
		tiltpan_pulses_check(&pulses, TILTPAN_Y);
		close(fd);
	}
	tiltpan_unload();
}

struct busy_action {
	int type;
	int value;
};

/* Every type, an unknown one too: the busy check comes before anything else. */
static const struct busy_action busy_actions[] = {
	{MOTOR_ACTION_TO_END, 1},       {MOTOR_ACTION_ABS_MOVE, 10},
	{MOTOR_ACTION_REL_MOVE, -5},    {MOTOR_ACTION_STOP, 0},
	{MOTOR_ACTION_CALIB_OPPOSITE, 1}, {MOTOR_ACTION_CALIB_STAY, -1},
	{9, 0},
};

static bool wait_calibrated(int fd, struct motor_state *state)
{
	const struct timespec pause = {0, POLL_MS * 1000000L};

	for (int waited = 0; waited < CALIBRATION_LIMIT_MS; waited += POLL_MS) {
		if (!tiltpan_state(fd, state))
			return false;
		if (!state->is_calibrating)
			return true;
		nanosleep(&pause, NULL);
	}
	return VM_CHECK(false, "the calibration did not end in %d ms", CALIBRATION_LIMIT_MS);
}

/* y-motor calibrates towards its upper stop (direction -1, against its forward
 * direction) while every action is refused; the state still shows the calibration
 * after the last refusal, so all of them met it. */
static void actions_during_calibration_are_busy(void)
{
	const struct tiltpan_motor *y = &tiltpan_motors[TILTPAN_Y];
	struct tiltpan_pulses pulses;
	struct motor_state state;
	int fd, result;

	fd = tiltpan_load_open(TILTPAN_Y);
	if (fd < 0)
		return;
	tiltpan_pulses_start(&pulses, TILTPAN_Y, 0);
	result = tiltpan_act(fd, MOTOR_ACTION_CALIB_STAY, 0, 0, -1);
	VM_CHECK(result == 0, "calibration: %s", strerror(-result));
	for (size_t i = 0; i < sizeof(busy_actions) / sizeof(busy_actions[0]); i++) {
		result = tiltpan_act(fd, busy_actions[i].type, MOTOR_FLAG_WAIT, 0,
				     busy_actions[i].value);
		VM_CHECK(result == -EBUSY, "action type %d during the calibration: %s",
			 busy_actions[i].type, strerror(-result));
	}
	if (tiltpan_state(fd, &state))
		VM_CHECK(state.is_calibrating, "the calibration ended before the last refusal");
	if (wait_calibrated(fd, &state)) {
		VM_CHECK(state.steps == y->info.phy_max_steps && !state.is_rotating,
			 "ended at %d (rotating %d) instead of at the stop %d", state.steps,
			 state.is_rotating, y->info.phy_max_steps);
		tiltpan_pulses_move(&pulses, TILTPAN_Y,
				    y->margin_steps + y->info.phy_max_steps - y->info.phy_min_steps);
		tiltpan_pulses_check(&pulses, TILTPAN_Y);
	}
	close(fd);
	tiltpan_unload();
}

VM_SUITE(tiltpan_calibration_suite, "TiltpanCalibration",
	 {"CalibStayWithWaitEndsAtTheEndStop", calib_stay_with_wait_ends_at_the_end_stop},
	 {"ActionsDuringCalibrationAreBusy", actions_during_calibration_are_busy});
