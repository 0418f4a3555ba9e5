/*
 * tiltpan_motors.c: loading tiltpan with both motors on the fake chip, commanding
 * them through their nodes, and the coil pulses their moves must make.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include "gpio_fake_lines.h"
#include "tiltpan_motors.h"
#include "vm_test.h"

#define COILS 4
#define POLL_MS 2
/* The limit counts requested sleep time only, so a loop gives up after 20000 / 2 = 10000 polls.
   The real wait is longer, since the ioctl and any late wake-up are not counted. */
#define MOVE_POLL_LIMIT_MS 20000

/* Coils A, B, C, D energised in each row of the half-step table. */
static const int half_steps[8][COILS] = {
    {1, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}, {0, 1, 1, 0},
    {0, 0, 1, 0}, {0, 0, 1, 1}, {0, 0, 0, 1}, {1, 0, 0, 1},
};

/* These figures are worked out by hand from the values in tiltpan_params(), so change both
   together. Steps are cut toward zero: 22 * 4096 / 360 = 250.3 gives 250, and the 10 degree margin
   of 113.8 gives 113. Members not named here are zero, which matters for the reserved bytes
   because the whole info record is compared with the module's reply. */
const struct tiltpan_motor tiltpan_motors[2] = {
    [TILTPAN_X] =
        {
            .node = "/dev/x-motor",
            .first_line = GPIO_FAKE_BASE,
            .coil_direction = 1,
            .opp = 0,
            .margin_steps = 113,
            /* 4096 steps a turn: 20 degrees are 227 steps, -2 are -22, 22 are 250 */
            .info = {.angle_span = 20,
                     .max_speed = 300,
                     .max_steps = 227,
                     .phy_min_steps = -22,
                     .phy_max_steps = 250,
                     .step0_angle = 0,
                     .forward_direction = 1},
        },
    [TILTPAN_Y] =
        {
            .node = "/dev/y-motor",
            .first_line = GPIO_FAKE_BASE + 4,
            .coil_direction = -1,
            .opp = 1,
            .margin_steps = 59,
            /* 2140.8 steps a turn, position 0 at 10 degrees: 10 degrees are 59 steps,
             * the 2 above the end -11, the 15 below it 89 */
            .info = {.angle_span = 10,
                     .max_speed = 1000,
                     .max_steps = 59,
                     .phy_min_steps = -11,
                     .phy_max_steps = 89,
                     .step0_angle = 10,
                     .forward_direction = -1},
        },
};

/* The text is built in a static buffer, so the pointer stays valid after the return. Each call
   writes the same text again, as the line numbers come from a constant table. */
const char *tiltpan_params(void) {
  static char params[1024];
  const int x = tiltpan_motors[TILTPAN_X].first_line;
  const int y = tiltpan_motors[TILTPAN_Y].first_line;

  snprintf(params, sizeof(params),
           "CONFIG_X_MOTOR_MODEL=24BYJ48_64 CONFIG_X_MOTOR_CONSTRUCT_MASTER_TEETH=1 "
           "CONFIG_X_MOTOR_CONSTRUCT_SLAVE_TEETH=1 CONFIG_X_MOTOR_PHY_START_ANGLE=-2 "
           "CONFIG_X_MOTOR_START_ANGLE=0 CONFIG_X_MOTOR_END_ANGLE=20 "
           "CONFIG_X_MOTOR_PHY_END_ANGLE=22 CONFIG_X_MOTOR_MAX_SPEED=300 "
           "CONFIG_X_MOTOR_DIRECTION=1 CONFIG_X_MOTOR_GPIO_A=%d CONFIG_X_MOTOR_GPIO_B=%d "
           "CONFIG_X_MOTOR_GPIO_C=%d CONFIG_X_MOTOR_GPIO_D=%d "
           "CONFIG_Y_MOTOR_MODEL=35BYJ46_22P3 CONFIG_Y_MOTOR_CONSTRUCT_MASTER_TEETH=1 "
           "CONFIG_Y_MOTOR_CONSTRUCT_SLAVE_TEETH=1 CONFIG_Y_MOTOR_PHY_START_ANGLE=-5 "
           "CONFIG_Y_MOTOR_START_ANGLE=0 CONFIG_Y_MOTOR_END_ANGLE=10 "
           "CONFIG_Y_MOTOR_PHY_END_ANGLE=12 CONFIG_Y_MOTOR_MAX_SPEED=1000 "
           "CONFIG_Y_MOTOR_DIRECTION=-1 CONFIG_Y_MOTOR_FORWARD_DIRECTION=-1 "
           "CONFIG_Y_MOTOR_GPIO_OPP=1 CONFIG_Y_MOTOR_ACC_AND_DEC_DISABLE=1 "
           "CONFIG_Y_MOTOR_GPIO_A=%d CONFIG_Y_MOTOR_GPIO_B=%d "
           "CONFIG_Y_MOTOR_GPIO_C=%d CONFIG_Y_MOTOR_GPIO_D=%d",
           x, x + 1, x + 2, x + 3, y, y + 1, y + 2, y + 3);
  return params;
}

int tiltpan_load_with(const char *extra) {
  char params[1200];

  /* A full 1023-character parameter text and the space leave 175 characters for `extra`; anything
     longer is cut off without an error. */
  snprintf(params, sizeof(params), "%s %s", tiltpan_params(), extra);
  return vm_module_load("tiltpan", params);
}

/* True obliges the caller to call tiltpan_unload(). After false neither module is left loaded by
   this call, so the caller just returns. */
bool tiltpan_load(void) {
  int result = gpio_fake_load();

  if (!VM_CHECK(result == 0, "loading gpio_fake: %s", strerror(-result))) return false;
  result = tiltpan_load_with("");
  if (VM_CHECK(result == 0, "loading tiltpan: %s", strerror(-result))) return true;
  gpio_fake_unload();
  return false;
}

void tiltpan_unload(void) {
  int result = vm_module_unload("tiltpan");

  VM_CHECK(result == 0, "unloading tiltpan: %s", strerror(-result));
  /* The levels are read from the fake chip, so this has to come after tiltpan has gone, to see
     what it left behind, and before the chip itself is unloaded. */
  tiltpan_lines_idle(TILTPAN_X);
  tiltpan_lines_idle(TILTPAN_Y);
  result = gpio_fake_unload();
  VM_CHECK(result == 0, "unloading gpio_fake: %s", strerror(-result));
}

int tiltpan_open(int motor) {
  const char *node = tiltpan_motors[motor].node;
  int fd = open(node, O_RDONLY | O_CLOEXEC);

  VM_CHECK(fd >= 0, "opening %s read-only: %s", node, strerror(errno));
  return fd;
}

int tiltpan_load_open(int motor) {
  int fd;

  if (!tiltpan_load()) return -1;
  fd = tiltpan_open(motor);
  /* A caller that gets -1 has nothing to clean up; one that gets a descriptor closes it and then
     calls tiltpan_unload(). */
  if (fd < 0) tiltpan_unload();
  return fd;
}

int tiltpan_act(int fd, int type, int flags, unsigned int speed, int value) {
  struct motor_action action;

  memset(&action, 0, sizeof(action));
  action.type = type;
  action.flags = flags;
  /* Both numbers are narrowed to the 16 bits of the record: a speed of 65536 would be sent as 0, a
     value of 40000 as -25536. */
  action.speed = (__u16)speed;
  action.value = (__s16)value;
  return ioctl(fd, MOTOR_IOC_ACTION, &action) == 0 ? 0 : -errno;
}

bool tiltpan_state(int fd, struct motor_state *state) {
  return VM_CHECK(ioctl(fd, MOTOR_IOC_GET_STATE, state) == 0, "MOTOR_IOC_GET_STATE: %s",
                  strerror(errno));
}

long long tiltpan_run_time(int fd) {
  struct motor_run_time run_time;

  if (!VM_CHECK(ioctl(fd, MOTOR_IOC_GET_RUN_TIME, &run_time) == 0, "MOTOR_IOC_GET_RUN_TIME: %s",
                strerror(errno)))
    return -1;
  return (long long)run_time.run_time_ms;
}

static void sleep_ms(int ms) {
  struct timespec pause = {ms / 1000, (long)(ms % 1000) * 1000000L};

  nanosleep(&pause, NULL);
}

/* `before` has to be read ahead of the move. As a failure returns it unchanged, the caller's
   difference is then 0. */
long long tiltpan_run_time_change(int fd, long long before) {
  for (int waited = 0; waited < MOVE_POLL_LIMIT_MS; waited += POLL_MS) {
    long long now = tiltpan_run_time(fd);

    if (now < 0) return before;
    if (now != before) return now;
    sleep_ms(POLL_MS);
  }
  VM_CHECK(false, "the run time stayed at %lld ms", before);
  return before;
}

bool tiltpan_wait_moved(int fd, int from, int distance) {
  struct motor_state state;

  for (int waited = 0; waited < MOVE_POLL_LIMIT_MS; waited += POLL_MS) {
    if (!tiltpan_state(fd, &state)) return false;
    /* The distance counts in either direction: from 0 with distance 5, both 5 and -5 end the wait.
       True may also mean that the move stopped short, so callers check the position where it
       matters. */
    if (abs(state.steps - from) >= distance || !state.is_rotating) return true;
    sleep_ms(POLL_MS);
  }
  return VM_CHECK(false, "the motor made no %d steps in %d ms", distance, MOVE_POLL_LIMIT_MS);
}

void tiltpan_rising(int motor, long rising[4]) {
  for (int coil = 0; coil < COILS; coil++)
    rising[coil] = gpio_fake_rising(tiltpan_motors[motor].first_line + coil);
}

bool tiltpan_lines_idle(int motor) {
  const struct tiltpan_motor *m = &tiltpan_motors[motor];
  bool idle = true;

  for (int coil = 0; coil < COILS; coil++) {
    long level = gpio_fake_level(m->first_line + coil);

    /* Using &= instead of leaving the loop lets every coil be checked and reported, even after one
       has failed. */
    idle &= VM_CHECK(level == m->opp, "%s coil %c: level %ld, its idle level is %d", m->node,
                     'A' + coil, level, m->opp);
  }
  return idle;
}

/* `row` is the row before the next step, not the first one written: from row 0, x-motor's first
   forward step writes row 1. */
void tiltpan_pulses_start(struct tiltpan_pulses *pulses, int motor, int row) {
  pulses->row = row;
  tiltpan_rising(motor, pulses->rising);
}

/* Replays the move on simulated lines. For x-motor, 2 steps from row 0 write rows 1 and 2: A and B
   rise once, then A falls. For y-motor, 1 step writes row 7 inverted, pulling A and D low, and
   both rise on the return to idle. A distance of 0 adds nothing. */
void tiltpan_pulses_move(struct tiltpan_pulses *pulses, int motor, int distance) {
  const struct tiltpan_motor *m = &tiltpan_motors[motor];
  const int advance = (distance > 0 ? 1 : -1) * m->coil_direction;
  int levels[COILS];

  for (int coil = 0; coil < COILS; coil++) levels[coil] = m->opp;
  for (int step = 0; step < abs(distance); step++) {
    /* The mask wraps both ways: 7 + 1 gives row 0, and 0 - 1 gives row 7. */
    pulses->row = (pulses->row + advance) & 7;
    for (int coil = 0; coil < COILS; coil++) {
      int level = m->opp ? 1 - half_steps[pulses->row][coil] : half_steps[pulses->row][coil];

      /* Only a change from 0 to 1 counts, so a line held high over several rows adds one edge. */
      pulses->rising[coil] += level && !levels[coil];
      levels[coil] = level;
    }
  }
  /* Going idle raises inverted lines that the last row left low; with an idle level of 0 it can
     only lower them. The row is kept for the next move. */
  for (int coil = 0; coil < COILS; coil++) pulses->rising[coil] += m->opp && !levels[coil];
}

bool tiltpan_pulses_check(const struct tiltpan_pulses *pulses, int motor) {
  long rising[COILS];
  bool same = true;

  /* Both sides are running totals that include the starting counts, so the check can be repeated
     after each further move, and a stray edge between moves shows up too. */
  tiltpan_rising(motor, rising);
  for (int coil = 0; coil < COILS; coil++)
    same &= VM_CHECK(rising[coil] == pulses->rising[coil],
                     "%s coil %c: %ld rising edges, the half-step table gives %ld",
                     tiltpan_motors[motor].node, 'A' + coil, rising[coil], pulses->rising[coil]);
  return same;
}
