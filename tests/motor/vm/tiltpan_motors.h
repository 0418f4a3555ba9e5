/*
 * tiltpan_motors.h: the two tiltpan motors as the cases configure them on the fake
 * GPIO chip, what their parameters must give, and the coil pulses a move must make.
 *
 * x-motor: 24BYJ48_64 on lines 0..3 of the chip, equal gears, physical -2..22 degrees,
 * usable 0..20, ramps on, positions growing with the angle. y-motor: 35BYJ46_22P3 on
 * lines 4..7, inverted lines, the phase table walked backwards, physical -5..12,
 * usable 0..10, ramps off, positions growing as the angle falls.
 *
 * The pulses come from the half-step table as it stands in the documentation, walked
 * here on its own: lines rest at the idle level between moves (0, or 1 when inverted),
 * every step writes one row, and a move ends with the lines back at idle.
 */
#ifndef VEXO_TESTS_VM_TILTPAN_MOTORS_H
#define VEXO_TESTS_VM_TILTPAN_MOTORS_H

#include <stdbool.h>

#include "../../../motor/uapi/tiltpan_ioctl.h"

enum { TILTPAN_X = 0, TILTPAN_Y = 1 };

struct tiltpan_motor {
  const char *node;       /* its device node */
  int first_line;         /* line number of coil A; B, C and D follow it */
  int coil_direction;     /* rows of the phase table per step of growing position */
  int opp;                /* nonzero: every level is written inverted */
  int margin_steps;       /* the 10 degrees a calibration drives past the range */
  struct motor_info info; /* what MOTOR_IOC_GET_INFO must return */
};

extern const struct tiltpan_motor tiltpan_motors[2];

/* The load parameters of both motors. */
const char *tiltpan_params(void);

/* Loads tiltpan (the fake chip already loaded) with `extra` parameters after
 * tiltpan_params(), later ones winning; 0 or the negative errno. */
int tiltpan_load_with(const char *extra);
/* Loads the fake chip, then tiltpan with tiltpan_params(), checked to succeed. */
bool tiltpan_load(void);
/* Unloads tiltpan, checks that every line was left idle, then unloads the chip. */
void tiltpan_unload(void);

/* Opens the motor's node read-only; -1 after a failed check. */
int tiltpan_open(int motor);
/* tiltpan_load(), then tiltpan_open(); -1, with both modules unloaded again, after a failed
 * check. */
int tiltpan_load_open(int motor);
/* Issues one MOTOR_IOC_ACTION; 0 or the negative errno. */
int tiltpan_act(int fd, int type, int flags, unsigned int speed, int value);
/* MOTOR_IOC_GET_STATE; false after a failed check. */
bool tiltpan_state(int fd, struct motor_state *state);
/* MOTOR_IOC_GET_RUN_TIME in ms; -1 after a failed check. */
long long tiltpan_run_time(int fd);
/* The run time once it differs from `before`: the move work adds a move's duration
 * after the step routine ended the move, so a waited move may return before that.
 * `before` after a failed check. */
long long tiltpan_run_time_change(int fd, long long before);
/* Polls the state until `steps` has moved `distance` steps away from `from`, or the
 * move ended; false after a failed check. */
bool tiltpan_wait_moved(int fd, int from, int distance);

/* The rising edges seen by the motor's four lines since the chip was loaded. */
void tiltpan_rising(int motor, long rising[4]);
/* Checks that all four lines of the motor are at its idle level. */
bool tiltpan_lines_idle(int motor);

/* The motor's place in the phase table and the rising edges its lines must have seen
 * since a starting count. */
struct tiltpan_pulses {
  int row;
  long rising[4];
};
/* Starts from the motor's current edge counts, at phase row `row`. */
void tiltpan_pulses_start(struct tiltpan_pulses *pulses, int motor, int row);
/* Adds one move of `distance` steps (signed, in positions). */
void tiltpan_pulses_move(struct tiltpan_pulses *pulses, int motor, int distance);
/* Checks the motor's edge counts against what the moves added up to. */
bool tiltpan_pulses_check(const struct tiltpan_pulses *pulses, int motor);

#endif
