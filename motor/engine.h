/* SPDX-License-Identifier: GPL-2.0 */
/*
 * The per-motor records of the stepping engine and its operations.
 *
 * A move request is handed over under the motor's step_lock; a work item owns the coil
 * lines for the duration of each timer run; the step routine runs once per timer
 * expiry in hard-interrupt context, on any CPU, and never sleeps (or, where the timers
 * are too coarse and the load asked for it, from the move work with interrupts masked).
 *
 * Locks: rotate_lock serialises the user limits; timer_lock is held by the move work
 * across each timer run; step_lock, a raw spinlock taken innermost (with interrupts
 * masked outside the step routine), guards the hand-off between the command side and
 * the step routine: the request, request_pending, stop_request, stops_running,
 * is_rotating, is_calibrating, timer_active and run_time_ms. No command waits on a lock
 * held across a move. Other fields the step routine shares are read and written whole,
 * with READ_ONCE and WRITE_ONCE; so are the guarded flags, for the loose snapshot of the
 * dump.
 */
#ifndef TILTPAN_ENGINE_H
#define TILTPAN_ENGINE_H

#include <linux/cdev.h>
#include <linux/device.h>
#include <linux/gpio.h>
#include <linux/gpio/consumer.h>
#include <linux/hrtimer.h>
#include <linux/mutex.h>
#include <linux/spinlock.h>
#include <linux/types.h>
#include <linux/workqueue.h>
#include "model.h"

/* x-motor and y-motor, index 0 and 1 of every per-motor table. */
#define MOTOR_COUNT 2
#define MOTOR_COILS 4
#define MOTOR_PHASES 8
#define MOTOR_ACCEL_SIZE 94
/* Line numbers from here on are refused before anything is requested. */
#define MOTOR_GPIO_LIMIT 512

enum move_mode {
	MOVE_ABSOLUTE = 0,
	MOVE_RELATIVE = 1,
};

enum ramp_state {
	RAMP_NONE = 0,
	RAMP_ACCEL = 1,
	RAMP_CRUISE = 2,
	RAMP_DECEL = 3,
};

/* Who handed a request over: a calibration's own requests pass its claim on the motor. */
enum move_owner {
	MOVE_USER = 0,
	MOVE_CALIBRATION = 1,
};

struct move_request {
	s32 mode;
	u16 speed;
	s16 freq;	/* steps per second */
	s16 steps;	/* target position (absolute) or signed distance (relative) */
};

/* The step clock: a relative monotonic hrtimer that calls @step once per period. */
struct step_timer {
	struct hrtimer timer;
	int (*step)(void *context);	/* 1: again after one period, 0: stop */
	void *context;
	s32 freq;			/* steps per second of the next period */
};

struct motor_dev;

struct motor_hw {
	char name[MOTOR_NAME_LEN];
	struct gpio gpios[MOTOR_COILS];	/* coils A, B, C, D */
	struct gpio_desc *descs[MOTOR_COILS];	/* looked up when the lines are requested */
	struct motor_dev *dev;
	s32 stop_request;		/* under the device's step_lock */
	s32 opp;			/* nonzero: every level written is inverted */
	struct mutex timer_lock;	/* held for the whole of each timer run */
	s32 timer_active;		/* under the device's step_lock */
	bool lines_held;		/* under the device's step_lock */
	bool process_stepping;		/* set at load: moves step from process context */
	struct step_timer timer;
	const s32 *accel;
	s32 accel_size;
	s32 accel_index;
	s32 ramp_limit;
	s32 ramp_min_freq;
	s32 ramp_state;
};

struct motor_dev {
	struct motor_config *config;
	struct cdev cdev;
	struct class *motor_class;
	struct device *motor_device;
	dev_t devno;
	raw_spinlock_t step_lock;
	struct move_request request;	/* under step_lock */
	u8 request_pending;		/* under step_lock */
	s16 steps;
	s16 rotate_steps;
	u16 speed;
	s8 is_rotating;			/* under step_lock */
	bool unloading;			/* under step_lock: no more requests */
	bool lines_refused;		/* the last move work could not get its lines */
	u8 stops_running;		/* under step_lock: stops not yet returned */
	s8 is_calibrating;		/* under step_lock: a calibration owns the motor */
	s8 rotate_index;
	s8 direction;
	s8 calib_direction;
	s16 step_freq;
	s32 curr_freq;
	s16 calib_target;
	struct mutex rotate_lock;	/* the user limits */
	int (*hw_init)(struct motor_dev *dev);
	int (*hw_exit)(struct motor_dev *dev);
	void (*stop)(struct motor_dev *dev);
	void (*idle)(struct motor_dev *dev);
	void (*get_state)(void *reply, struct motor_dev *dev);
	int (*submit_move)(struct motor_dev *dev, const struct move_request *request,
			   enum move_owner owner);
	void (*get_run_time)(void *reply, struct motor_dev *dev);
	struct work_struct move_work;
	struct work_struct calib_work;
	u64 run_time_ms;		/* under step_lock */
};

extern struct motor_hw motor_hws[MOTOR_COUNT];
extern const u8 half_step_table[MOTOR_PHASES][MOTOR_COILS];
extern const s32 accel_table[MOTOR_ACCEL_SIZE];

/* step_timer.c */
int step_timer_init(struct step_timer *timer);
int step_timer_deinit(struct step_timer *timer);
int step_timer_set_callback(struct step_timer *timer, int (*step)(void *context),
			    void *context);
int step_timer_set_freq(struct step_timer *timer, s32 freq);
int step_timer_start(struct step_timer *timer, s32 freq);
enum hrtimer_restart step_timer_expired(struct hrtimer *timer);

/* handoff.c */
struct motor_state;
int motor_submit_move(struct motor_dev *dev, const struct move_request *request,
		      enum move_owner owner);
bool motor_begin_run(struct motor_dev *dev);
void motor_drop_request(struct motor_dev *dev);
void motor_end_requests(struct motor_dev *dev);
bool motor_begin_stop(struct motor_dev *dev);
bool motor_stop_done(struct motor_dev *dev);
void motor_end_stop(struct motor_dev *dev);
int motor_claim_for_calibration(struct motor_dev *dev);
void motor_release_calibration(struct motor_dev *dev);
bool motor_calibrating(struct motor_dev *dev);
bool motor_run_active(struct motor_dev *dev);
bool motor_rotating(struct motor_dev *dev);
bool motor_unloading(struct motor_dev *dev);
void motor_read_state(struct motor_dev *dev, struct motor_state *state);
u64 motor_read_run_time(struct motor_dev *dev);
void motor_add_run_time(struct motor_dev *dev, u64 ms);

/* step.c */
void motor_coils_idle(struct motor_dev *dev);
int motor_step(void *context);

/* lines.c */
int motor_lines_request(struct motor_dev *dev);
void motor_lines_free(struct motor_dev *dev);
void motor_lines_hold(struct motor_dev *dev, bool held);
void motor_idle_held_lines(struct motor_dev *dev);

/* move.c */
s64 motor_now_ms(void);
int motor_queue_move(struct motor_dev *dev, const struct move_request *request,
		     enum move_owner owner);
unsigned int motor_wait_ms(const struct motor_dev *dev);
bool motor_wait_abandoned(void);
void motor_wait_rotating(struct motor_dev *dev);
void motor_move_work(struct work_struct *work);
void motor_stop(struct motor_dev *dev);

/* step_process.c */
int motor_stepping_init(struct motor_dev *dev, bool coarse);
void motor_step_queue_destroy(void);
struct workqueue_struct *motor_move_queue(const struct motor_dev *dev);
void motor_step_in_process(struct motor_hw *hw);

/* gpio_hw.c */
int gpio_motor_hw_init(struct motor_dev *dev);
int gpio_motor_hw_exit(struct motor_dev *dev);

#endif /* TILTPAN_ENGINE_H */
