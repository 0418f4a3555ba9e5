/*
 * tiltpan_move_test.c: moves, stops and unloads against the real kernel's timers,
 * work queue and GPIO lines.
 *
 * A move's coil pulses are counted on the fake chip and compared with the half-step
 * table; its run time can only be checked from below, against the step periods it
 * must at least have taken (the VM is emulated and may run late, never early).
 */
#include <errno.h>
#include <signal.h>
#include <stdbool.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "tiltpan_motors.h"
#include "vm_test.h"

struct absolute_move {
  int motor;
  int target;
  unsigned int speed;
  long long least_ms; /* the sum of the move's step periods, truncated */
};

/* In order, each from where the one before ended (both motors start at 0). */
static const struct absolute_move absolute_moves[] = {
    /* 20 steps at a top rate of 1000: periods at 100 steps/s (7), 110 (6), 100 (7) */
    {TILTPAN_X, 20, 0, 194},
    /* ramps off: every period 1 s / 297 (speed 500 is 2973 steps per 10 s) */
    {TILTPAN_Y, 24, 500, 80},
    {TILTPAN_Y, 3, 500, 70},
};

static void absolute_moves_end_at_the_target(void) {
  struct tiltpan_pulses pulses[2];
  int fds[2];

  if (!tiltpan_load()) return;
  for (int motor = TILTPAN_X; motor <= TILTPAN_Y; motor++) {
    fds[motor] = tiltpan_open(motor);
    tiltpan_pulses_start(&pulses[motor], motor, 0);
  }
  for (size_t i = 0; i < sizeof(absolute_moves) / sizeof(absolute_moves[0]); i++) {
    const struct absolute_move *move = &absolute_moves[i];
    const int fd = fds[move->motor];
    struct motor_state before, after;
    long long run_time;
    int result;

    if (fd < 0 || !tiltpan_state(fd, &before)) continue;
    run_time = tiltpan_run_time(fd);
    result = tiltpan_act(fd, MOTOR_ACTION_ABS_MOVE, MOTOR_FLAG_WAIT, move->speed, move->target);
    if (!VM_CHECK(result == 0, "move %zu: %s", i, strerror(-result)) || !tiltpan_state(fd, &after))
      continue;
    VM_CHECK(after.steps == move->target && !after.is_rotating,
             "move %zu ended at %d, rotating %d, instead of at %d", i, after.steps,
             after.is_rotating, move->target);
    tiltpan_pulses_move(&pulses[move->motor], move->motor, move->target - before.steps);
    tiltpan_pulses_check(&pulses[move->motor], move->motor);
    tiltpan_lines_idle(move->motor);
    run_time = tiltpan_run_time_change(fd, run_time) - run_time;
    VM_CHECK(run_time >= move->least_ms, "move %zu took %lld ms, its steps need %lld", i, run_time,
             move->least_ms);
  }
  for (int motor = TILTPAN_X; motor <= TILTPAN_Y; motor++)
    if (fds[motor] >= 0) close(fds[motor]);
  tiltpan_unload();
}

/* A move commanded during another replaces it; the work queued for it runs once
 * more afterwards, with nothing left to do, and must leave the lines idle. The lines
 * are read with the node still open, since closing it idles them. */
static void a_new_move_replaces_the_running_one(void) {
  const struct timespec work_done = {0, 50 * 1000000L};
  struct motor_state state;
  int fd, result;

  if (!tiltpan_load()) return;
  fd = tiltpan_open(TILTPAN_Y);
  if (fd >= 0) {
    result = tiltpan_act(fd, MOTOR_ACTION_ABS_MOVE, 0, 500, 50);
    VM_CHECK(result == 0, "first move: %s", strerror(-result));
    tiltpan_wait_moved(fd, 0, 5);
    result = tiltpan_act(fd, MOTOR_ACTION_ABS_MOVE, MOTOR_FLAG_WAIT, 500, 20);
    VM_CHECK(result == 0, "second move: %s", strerror(-result));
    if (tiltpan_state(fd, &state))
      VM_CHECK(state.steps == 20 && !state.is_rotating,
               "ended at %d, rotating %d, instead of at 20", state.steps, state.is_rotating);
    nanosleep(&work_done, NULL);
    tiltpan_lines_idle(TILTPAN_Y);
    close(fd);
  }
  tiltpan_unload();
}

/* x-motor (ramps on) stopped while it accelerates: it decelerates through as many
 * steps as it had climbed, so it ends at least twice as far as it was when stopped,
 * and well short of the target. */
static void stop_ends_a_long_move_after_decelerating(void) {
  const int target = tiltpan_motors[TILTPAN_X].info.max_steps;
  struct tiltpan_pulses pulses;
  struct motor_state when_stopped, after;
  int fd, result;

  fd = tiltpan_load_open(TILTPAN_X);
  if (fd < 0) return;
  tiltpan_pulses_start(&pulses, TILTPAN_X, 0);
  result = tiltpan_act(fd, MOTOR_ACTION_ABS_MOVE, 0, 0, target);
  VM_CHECK(result == 0, "move: %s", strerror(-result));
  if (tiltpan_wait_moved(fd, 0, 10) && tiltpan_state(fd, &when_stopped)) {
    result = tiltpan_act(fd, MOTOR_ACTION_STOP, 0, 0, 0);
    VM_CHECK(result == 0, "stop: %s", strerror(-result));
    if (tiltpan_state(fd, &after)) {
      VM_CHECK(!after.is_rotating, "still rotating after the stop returned");
      VM_CHECK(after.steps >= 2 * when_stopped.steps && after.steps < target,
               "stopped at %d after being at %d; the target was %d", after.steps,
               when_stopped.steps, target);
      tiltpan_pulses_move(&pulses, TILTPAN_X, after.steps);
      tiltpan_pulses_check(&pulses, TILTPAN_X);
      tiltpan_lines_idle(TILTPAN_X);
    }
  }
  close(fd);
  tiltpan_unload();
}

#define CLIENT_MS 4000
#define CLIENT_PERIOD_MS 20
#define PROMPT_LIMIT_MS 1000

static long long monotonic_ms(void) {
  struct timespec now;

  clock_gettime(CLOCK_MONOTONIC, &now);
  return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

static void sleep_ms(int ms) {
  const struct timespec pause = {ms / 1000, (long)(ms % 1000) * 1000000L};

  nanosleep(&pause, NULL);
}

/* Whether a child ends within `limit_ms`; it is reaped then, and left running if not. */
static bool ended_within(pid_t child, int limit_ms) {
  int status;

  for (int waited = 0; waited < limit_ms; waited += 2) {
    if (waitpid(child, &status, WNOHANG) == child) return true;
    sleep_ms(2);
  }
  return false;
}

/* The exit status of a child that must end within `limit_ms`; -1 when it did not (it is
 * then killed and reaped). */
static int wait_child(pid_t child, int limit_ms) {
  int status;

  for (int waited = 0; waited < limit_ms; waited += 2) {
    if (waitpid(child, &status, WNOHANG) == child)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    sleep_ms(2);
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  return -1;
}

/* A "continuous move" client re-issues a 40-step move every 20 ms for 4 s, as a PTZ
 * client holding its joystick does. A STOP at 0.5 s, and a GET_STATE sent while it
 * waits, both return within a second. */
static void stop_and_state_return_at_once_beside_a_continuous_move(void) {
  struct motor_state state;
  long long start;
  pid_t client, querier;
  int fd, result;

  fd = tiltpan_load_open(TILTPAN_X);
  if (fd < 0) return;
  client = fork();
  if (client == 0) {
    for (long long end = monotonic_ms() + CLIENT_MS; monotonic_ms() < end;) {
      tiltpan_act(fd, MOTOR_ACTION_REL_MOVE, MOTOR_FLAG_NO_CLAMP, 0, 40);
      sleep_ms(CLIENT_PERIOD_MS);
    }
    _exit(0);
  }
  if (VM_CHECK(client > 0, "fork: %s", strerror(errno))) {
    sleep_ms(500);
    querier = fork();
    if (querier == 0) {
      sleep_ms(5);
      start = monotonic_ms();
      _exit(ioctl(fd, MOTOR_IOC_GET_STATE, &state) == 0 && monotonic_ms() - start <= PROMPT_LIMIT_MS
                ? 0
                : 1);
    }
    start = monotonic_ms();
    result = tiltpan_act(fd, MOTOR_ACTION_STOP, 0, 0, 0);
    start = monotonic_ms() - start;
    VM_CHECK(result == 0, "stop: %s", strerror(-result));
    VM_CHECK(start <= PROMPT_LIMIT_MS, "the stop took %lld ms", start);
    if (VM_CHECK(querier > 0, "fork: %s", strerror(errno)))
      VM_CHECK(wait_child(querier, CLIENT_MS) == 0,
               "GET_STATE beside the stop took longer than %d ms", PROMPT_LIMIT_MS);
    kill(client, SIGKILL);
    wait_child(client, CLIENT_MS);
    tiltpan_act(fd, MOTOR_ACTION_STOP, 0, 0, 0);
  }
  close(fd);
  tiltpan_unload();
}

static void note_signal(int number) { (void)number; }

/* Waits until x-motor has left position 0; false after a failed check. */
static bool moving(int fd) {
  struct motor_state state;

  for (int waited = 0; waited < PROMPT_LIMIT_MS * 10; waited += 2) {
    if (!tiltpan_state(fd, &state)) return false;
    if (state.steps != 0) return true;
    sleep_ms(2);
  }
  return VM_CHECK(false, "the move did not start");
}

/* A caller waiting for a slow move (227 steps at 11 steps/s, 20 s) keeps waiting through
 * a signal it handles, and leaves within a second of SIGKILL; the move goes on. */
static void a_killed_waiter_leaves_and_the_move_goes_on(void) {
  const struct sigaction handled = {.sa_handler = note_signal};
  struct motor_state state;
  pid_t waiter;
  int fd;

  fd = tiltpan_load_open(TILTPAN_X);
  if (fd < 0) return;
  waiter = fork();
  if (waiter == 0) {
    sigaction(SIGUSR1, &handled, NULL);
    _exit(tiltpan_act(fd, MOTOR_ACTION_ABS_MOVE, MOTOR_FLAG_WAIT, 10,
                      tiltpan_motors[TILTPAN_X].info.max_steps));
  }
  if (VM_CHECK(waiter > 0, "fork: %s", strerror(errno)) && moving(fd)) {
    kill(waiter, SIGUSR1);
    VM_CHECK(!ended_within(waiter, PROMPT_LIMIT_MS), "a handled signal ended the wait");
    kill(waiter, SIGKILL);
    if (!VM_CHECK(ended_within(waiter, PROMPT_LIMIT_MS),
                  "the killed waiter was still in the kernel after %d ms", PROMPT_LIMIT_MS)) {
      tiltpan_act(fd, MOTOR_ACTION_STOP, 0, 0, 0);
      waitpid(waiter, NULL, 0);
    }
    if (tiltpan_state(fd, &state)) VM_CHECK(state.is_rotating, "the move ended with its waiter");
    tiltpan_act(fd, MOTOR_ACTION_STOP, 0, 0, 0);
  }
  close(fd);
  tiltpan_unload();
}

/* x-motor is unloaded with its timer running, y-motor with its move still queued. */
static void unload_right_after_moves_started_leaves_nothing_running(void) {
  const struct timespec settle = {0, 50 * 1000000L};
  int x, y, result;

  if (!tiltpan_load()) return;
  x = tiltpan_open(TILTPAN_X);
  y = tiltpan_open(TILTPAN_Y);
  if (x >= 0) {
    result = tiltpan_act(x, MOTOR_ACTION_ABS_MOVE, 0, 0, tiltpan_motors[TILTPAN_X].info.max_steps);
    VM_CHECK(result == 0, "x-motor move: %s", strerror(-result));
    tiltpan_wait_moved(x, 0, 2);
    close(x);
  }
  if (y >= 0) {
    result = tiltpan_act(y, MOTOR_ACTION_ABS_MOVE, 0, 0, tiltpan_motors[TILTPAN_Y].info.max_steps);
    VM_CHECK(result == 0, "y-motor move: %s", strerror(-result));
    close(y);
  }
  tiltpan_unload();
  /* a timer or work left behind would run into the unloaded module's code now */
  nanosleep(&settle, NULL);
}

VM_SUITE(tiltpan_move_suite, "TiltpanMove",
         {"AbsoluteMovesEndAtTheTarget", absolute_moves_end_at_the_target},
         {"ANewMoveReplacesTheRunningOne", a_new_move_replaces_the_running_one},
         {"StopEndsALongMoveAfterDecelerating", stop_ends_a_long_move_after_decelerating},
         {"UnloadRightAfterMovesStartedLeavesNothingRunning",
          unload_right_after_moves_started_leaves_nothing_running},
         {"StopAndStateReturnAtOnceBesideAContinuousMove",
          stop_and_state_return_at_once_beside_a_continuous_move},
         {"AKilledWaiterLeavesAndTheMoveGoesOn", a_killed_waiter_leaves_and_the_move_goes_on});
