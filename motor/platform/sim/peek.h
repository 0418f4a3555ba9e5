/*
 * peek.h: a look at a simulated motor's inner state, for tests and the profile plot.
 * Each field is read once; the values are a loose snapshot unless the motor is idle or
 * the caller runs inside the step observer.
 */
#ifndef TILTPAN_SIM_PEEK_H
#define TILTPAN_SIM_PEEK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct tp_peek {
	int16_t steps;
	int16_t rotate_steps;
	uint16_t speed;
	int8_t is_rotating;
	int8_t is_calibrating;
	int8_t rotate_index;
	int8_t direction;
	int16_t step_freq;
	int32_t curr_freq;
	uint8_t request_pending;
	int32_t stop_request;
	int32_t timer_active;
	int32_t accel_index;
	int32_t ramp_limit;
	int32_t ramp_min_freq;
	int32_t ramp_state;
	int16_t limit_min;
	int16_t limit_max;
	uint32_t devno;
};

/** Fills @out for motor @index (0 x, 1 y); 0, or -1 when that motor is not registered. */
int tp_peek_motor(int index, struct tp_peek *out);
/** The motor index whose step timer is @timer, or -1. */
int tp_peek_timer_motor(const void *timer);
/** For each motor whose moves step from process context, puts @hook in place of its step
 * function and keeps the module's in @steps[motor]; the motors hooked, as bits (1 << index). */
int tp_peek_hook_process_steps(int (*hook)(void *context), int (**steps)(void *context));
/** The motor index whose step function takes @context, or -1. */
int tp_peek_step_motor(const void *context);
/** The module's current major number (0 before one was obtained dynamically). */
int tp_peek_major(void);
/** Sets the module's major number between tp_sim_prepare and tp_sim_init. */
void tp_peek_set_major(int major);

#ifdef __cplusplus
}
#endif

#endif /* TILTPAN_SIM_PEEK_H */
