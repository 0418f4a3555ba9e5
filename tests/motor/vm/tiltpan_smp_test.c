/*
 * tiltpan_smp_test.c: both motors under commands from several threads at once, as on
 * a board with several CPUs, where the step timer of a motor may expire on one CPU
 * while another writes the motor's next request.
 *
 * Four threads, each on both nodes, issue state, info, move and stop ioctls for a few
 * seconds while the motors keep moving. Every call has arguments the driver accepts,
 * so each must return 0, and every state read must be one the driver can be in: a
 * position inside the physical range, flags of 0 or 1, no calibration. A hand-off torn
 * between CPUs shows as a position that ran off, a move that never ends or a kernel
 * warning; afterwards one waited absolute move per motor must end exactly at its target
 * and leave the lines idle. The threads share only the failure counters, which they
 * update atomically; everything they print goes through stdio's own lock.
 */
#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include "tiltpan_motors.h"
#include "vm_test.h"

#define THREADS 4
#define STRESS_SECONDS 4
#define POLL_MS 10
#define SETTLE_LIMIT_MS 30000

struct stress {
  int fds[2];
  struct timespec end;
  unsigned int seed;
  int bad_results; /* ioctls that returned anything but 0 */
  int bad_states;  /* states the driver cannot be in */
  long calls;
};

static bool before_end(const struct timespec *end) {
  struct timespec now;

  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec < end->tv_sec || (now.tv_sec == end->tv_sec && now.tv_nsec < end->tv_nsec);
}

/* Counts a failed call; the first few are enough to see what went wrong. */
static void bad_result(int *counter, const char *what, int motor, const char *why) {
  if (__atomic_fetch_add(counter, 1, __ATOMIC_RELAXED) < 5)
    printf("  %s on %s: %s\n", what, tiltpan_motors[motor].node, why);
}

static void check_state(struct stress *stress, int motor, const struct motor_state *state) {
  const struct motor_info *info = &tiltpan_motors[motor].info;

  if (state->steps >= info->phy_min_steps && state->steps <= info->phy_max_steps &&
      (state->is_rotating == 0 || state->is_rotating == 1) && state->is_calibrating == 0)
    return;
  if (__atomic_fetch_add(&stress->bad_states, 1, __ATOMIC_RELAXED) < 5)
    printf("  %s: position %d, rotating %d, calibrating %d\n", tiltpan_motors[motor].node,
           state->steps, state->is_rotating, state->is_calibrating);
}

static int ioctl_result(int fd, unsigned long command, void *record) {
  return ioctl(fd, command, record) == 0 ? 0 : -errno;
}

static void *issue_commands(void *argument) {
  struct stress *stress = argument;
  unsigned int seed = __atomic_add_fetch(&stress->seed, 7919, __ATOMIC_RELAXED);
  long calls = 0;

  while (before_end(&stress->end)) {
    const int motor = rand_r(&seed) & 1;
    const int fd = stress->fds[motor];
    const struct motor_info *want = &tiltpan_motors[motor].info;
    struct motor_state state;
    struct motor_info info;
    int result;

    result = ioctl_result(fd, MOTOR_IOC_GET_STATE, &state);
    if (result != 0)
      bad_result(&stress->bad_results, "MOTOR_IOC_GET_STATE", motor, strerror(-result));
    else
      check_state(stress, motor, &state);
    result = ioctl_result(fd, MOTOR_IOC_GET_INFO, &info);
    if (result != 0 || memcmp(&info, want, sizeof(info)) != 0)
      bad_result(&stress->bad_results, "MOTOR_IOC_GET_INFO", motor,
                 result != 0 ? strerror(-result) : "not the motor's configuration");
    switch (rand_r(&seed) % 4) {
      case 0:
      case 1:
        result = tiltpan_act(fd, MOTOR_ACTION_ABS_MOVE, 0, 0,
                             (int)(rand_r(&seed) % (unsigned int)(want->max_steps + 1)));
        if (result != 0)
          bad_result(&stress->bad_results, "an absolute move", motor, strerror(-result));
        break;
      case 2:
        result = tiltpan_act(fd, MOTOR_ACTION_REL_MOVE, 0, 0, (int)(rand_r(&seed) % 41) - 20);
        if (result != 0)
          bad_result(&stress->bad_results, "a relative move", motor, strerror(-result));
        break;
      default:
        result = tiltpan_act(fd, MOTOR_ACTION_STOP, 0, 0, 0);
        if (result != 0) bad_result(&stress->bad_results, "a stop", motor, strerror(-result));
        break;
    }
    calls += 3;
  }
  __atomic_add_fetch(&stress->calls, calls, __ATOMIC_RELAXED);
  return NULL;
}

static bool wait_still(int fd) {
  const struct timespec pause = {0, POLL_MS * 1000000L};
  struct motor_state state;

  for (int waited = 0; waited < SETTLE_LIMIT_MS; waited += POLL_MS) {
    if (!tiltpan_state(fd, &state)) return false;
    if (!state.is_rotating) return true;
    nanosleep(&pause, NULL);
  }
  return VM_CHECK(false, "a motor still moved %d ms after the commands ended", SETTLE_LIMIT_MS);
}

static void commands_from_four_threads_keep_both_motors_sound(void) {
  static const int targets[2] = {[TILTPAN_X] = 150, [TILTPAN_Y] = 37};
  struct stress stress = {.fds = {-1, -1}, .seed = 1};
  pthread_t threads[THREADS];
  int started = 0;

  if (!tiltpan_load()) return;
  for (int motor = TILTPAN_X; motor <= TILTPAN_Y; motor++) stress.fds[motor] = tiltpan_open(motor);
  if (stress.fds[TILTPAN_X] < 0 || stress.fds[TILTPAN_Y] < 0) goto out;
  for (int motor = TILTPAN_X; motor <= TILTPAN_Y; motor++)
    VM_CHECK(tiltpan_act(stress.fds[motor], MOTOR_ACTION_ABS_MOVE, 0, 0,
                         tiltpan_motors[motor].info.max_steps) == 0,
             "the first move of %s", tiltpan_motors[motor].node);
  clock_gettime(CLOCK_MONOTONIC, &stress.end);
  stress.end.tv_sec += STRESS_SECONDS;
  for (; started < THREADS; started++)
    if (!VM_CHECK(pthread_create(&threads[started], NULL, issue_commands, &stress) == 0,
                  "starting thread %d", started))
      break;
  for (int t = 0; t < started; t++) pthread_join(threads[t], NULL);
  VM_CHECK(stress.bad_results == 0, "%d of %ld ioctls failed", stress.bad_results, stress.calls);
  VM_CHECK(stress.bad_states == 0, "%d states the driver cannot be in", stress.bad_states);
  for (int motor = TILTPAN_X; motor <= TILTPAN_Y; motor++) {
    const int fd = stress.fds[motor];
    struct motor_state state;
    int result;

    if (!wait_still(fd)) continue;
    result = tiltpan_act(fd, MOTOR_ACTION_ABS_MOVE, MOTOR_FLAG_WAIT, 0, targets[motor]);
    if (VM_CHECK(result == 0, "the last move of %s: %s", tiltpan_motors[motor].node,
                 strerror(-result)) &&
        tiltpan_state(fd, &state))
      VM_CHECK(state.steps == targets[motor] && !state.is_rotating,
               "%s ended at %d (rotating %d) instead of at %d", tiltpan_motors[motor].node,
               state.steps, state.is_rotating, targets[motor]);
    tiltpan_lines_idle(motor);
  }
out:
  for (int motor = TILTPAN_X; motor <= TILTPAN_Y; motor++)
    if (stress.fds[motor] >= 0) close(stress.fds[motor]);
  tiltpan_unload();
}

VM_SUITE(tiltpan_smp_suite, "TiltpanSmp",
         {"CommandsFromFourThreadsKeepBothMotorsSound",
          commands_from_four_threads_keep_both_motors_sound});
