/*
 * tiltpan_calibration_test.c: calibrating against an end stop in a real kernel, where
 * the calibration work waits on the system work queue for the move work it queued.
 *
 * The overdrive runs further than the physical range plus 10 degrees, so its pulses
 * are counted on the chip; the position is then the stop's. The first two cases use
 * y-motor, whose ramps are off, so a calibration takes a fraction of a second.
 *
 * Unloading must not wait for a calibration to run to its end: at MAX_SPEED=10 one of
 * x-motor takes many minutes, and an rmmod that sat in the kernel for it would be
 * reported by the hung-task detector, set to 5 s here. The unload runs in a child
 * process, so the case sees that report while the child is still stuck.
 */
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include "gpio_fake_lines.h"
#include "tiltpan_motors.h"
#include "vm_test.h"

#define POLL_MS 10
#define CALIBRATION_LIMIT_MS 30000

/* y-motor, positions growing as the angle falls: direction +1 drives towards the
 * lower positions, 10 degrees (59 steps) past its whole physical range of 100. */
static void calib_stay_with_wait_ends_at_the_end_stop(void) {
  const struct tiltpan_motor *y = &tiltpan_motors[TILTPAN_Y];
  struct tiltpan_pulses pulses;
  struct motor_state state;
  int fd, result;

  if (!tiltpan_load()) return;
  fd = tiltpan_open(TILTPAN_Y);
  if (fd >= 0) {
    tiltpan_pulses_start(&pulses, TILTPAN_Y, 0);
    result = tiltpan_act(fd, MOTOR_ACTION_CALIB_STAY, MOTOR_FLAG_WAIT, 0, 1);
    VM_CHECK(result == 0, "calibration: %s", strerror(-result));
    if (tiltpan_state(fd, &state))
      VM_CHECK(state.steps == y->info.phy_min_steps && !state.is_calibrating && !state.is_rotating,
               "ended at %d (calibrating %d, rotating %d) instead of at the stop %d", state.steps,
               state.is_calibrating, state.is_rotating, y->info.phy_min_steps);
    tiltpan_pulses_move(&pulses, TILTPAN_Y,
                        -(y->margin_steps + y->info.phy_max_steps - y->info.phy_min_steps));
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
    {MOTOR_ACTION_TO_END, 1},
    {MOTOR_ACTION_ABS_MOVE, 10},
    {MOTOR_ACTION_REL_MOVE, -5},
    {MOTOR_ACTION_STOP, 0},
    {MOTOR_ACTION_CALIB_OPPOSITE, 1},
    {MOTOR_ACTION_CALIB_STAY, -1},
    {9, 0},
};

static bool wait_calibrated(int fd, struct motor_state *state) {
  const struct timespec pause = {0, POLL_MS * 1000000L};

  for (int waited = 0; waited < CALIBRATION_LIMIT_MS; waited += POLL_MS) {
    if (!tiltpan_state(fd, state)) return false;
    if (!state->is_calibrating) return true;
    nanosleep(&pause, NULL);
  }
  return VM_CHECK(false, "the calibration did not end in %d ms", CALIBRATION_LIMIT_MS);
}

/* y-motor calibrates towards its upper stop (direction -1, against its forward
 * direction) while every action is refused; the state still shows the calibration
 * after the last refusal, so all of them met it. */
static void actions_during_calibration_are_busy(void) {
  const struct tiltpan_motor *y = &tiltpan_motors[TILTPAN_Y];
  struct tiltpan_pulses pulses;
  struct motor_state state;
  int fd, result;

  fd = tiltpan_load_open(TILTPAN_Y);
  if (fd < 0) return;
  tiltpan_pulses_start(&pulses, TILTPAN_Y, 0);
  result = tiltpan_act(fd, MOTOR_ACTION_CALIB_STAY, 0, 0, -1);
  VM_CHECK(result == 0, "calibration: %s", strerror(-result));
  for (size_t i = 0; i < sizeof(busy_actions) / sizeof(busy_actions[0]); i++) {
    result = tiltpan_act(fd, busy_actions[i].type, MOTOR_FLAG_WAIT, 0, busy_actions[i].value);
    VM_CHECK(result == -EBUSY, "action type %d during the calibration: %s", busy_actions[i].type,
             strerror(-result));
  }
  if (tiltpan_state(fd, &state))
    VM_CHECK(state.is_calibrating, "the calibration ended before the last refusal");
  if (wait_calibrated(fd, &state)) {
    VM_CHECK(state.steps == y->info.phy_max_steps && !state.is_rotating,
             "ended at %d (rotating %d) instead of at the stop %d", state.steps, state.is_rotating,
             y->info.phy_max_steps);
    tiltpan_pulses_move(&pulses, TILTPAN_Y,
                        y->margin_steps + y->info.phy_max_steps - y->info.phy_min_steps);
    tiltpan_pulses_check(&pulses, TILTPAN_Y);
  }
  close(fd);
  tiltpan_unload();
}

static bool write_text(const char *path, const char *text) {
  int fd = open(path, O_WRONLY | O_CLOEXEC);
  bool written;

  if (fd < 0) return false;
  written = write(fd, text, strlen(text)) == (ssize_t)strlen(text);
  close(fd);
  return written;
}

#define RACED_CALIBRATIONS 8
#define HEAD_POSITION "/sys/kernel/debug/gpio_fake/head_position"

/* Waits until x-motor is idle, then compares the head on the chip with the position. */
static bool head_matches_the_position(int fd, const char *when) {
  const struct timespec pause = {0, POLL_MS * 1000000L};
  struct motor_state state;
  long head;

  for (int waited = 0;; waited += POLL_MS) {
    if (!tiltpan_state(fd, &state)) return false;
    if (!state.is_rotating) break;
    if (!VM_CHECK(waited < CALIBRATION_LIMIT_MS, "x-motor still moving %s", when)) return false;
    nanosleep(&pause, NULL);
  }
  if (!VM_CHECK(vm_read_long(HEAD_POSITION, &head), "cannot read %s", HEAD_POSITION)) return false;
  return VM_CHECK(head == state.steps, "%s the head is at %ld and the position says %d", when, head,
                  state.steps);
}

/* x-motor drives a head with end stops at its physical ends on the fake chip. A second
 * process keeps sending moves inside the range while calibrations run, each towards
 * the other stop: a move that replaced a calibration's overdrive would leave the head
 * short of the stop with the position set to the stop. After each calibration (the mover
 * paused) head and position agree. */
static void calibrations_raced_by_moves_reach_the_stop(void) {
  const struct tiltpan_motor *x = &tiltpan_motors[TILTPAN_X];
  const struct timespec between = {0, 3 * 1000000L};
  char limit[16];
  pid_t mover;
  int fd, result;

  if (!tiltpan_load()) return;
  snprintf(limit, sizeof(limit), "%d", x->info.phy_min_steps);
  VM_CHECK(write_text("/sys/module/gpio_fake/parameters/head_min", limit), "setting head_min");
  snprintf(limit, sizeof(limit), "%d", x->info.phy_max_steps);
  VM_CHECK(write_text("/sys/module/gpio_fake/parameters/head_max", limit), "setting head_max");
  fd = tiltpan_open(TILTPAN_X);
  if (fd < 0) {
    tiltpan_unload();
    return;
  }
  mover = fork();
  if (mover == 0) {
    for (int i = 0;; i++) {
      tiltpan_act(fd, MOTOR_ACTION_ABS_MOVE, 0, 0, (i * 37) % (x->info.max_steps + 1));
      nanosleep(&between, NULL);
    }
  }
  if (VM_CHECK(mover > 0, "fork: %s", strerror(errno))) {
    for (int i = 0; i < RACED_CALIBRATIONS; i++) {
      char when[48];

      result = tiltpan_act(fd, MOTOR_ACTION_CALIB_STAY, MOTOR_FLAG_WAIT, 0, i % 2 ? 1 : -1);
      if (!VM_CHECK(result == 0, "calibration %d: %s", i, strerror(-result))) break;
      kill(mover, SIGSTOP);
      snprintf(when, sizeof(when), "after calibration %d", i);
      if (!head_matches_the_position(fd, when)) break;
      kill(mover, SIGCONT);
    }
    kill(mover, SIGKILL);
    waitpid(mover, NULL, 0);
    tiltpan_act(fd, MOTOR_ACTION_STOP, 0, 0, 0);
  }
  close(fd);
  tiltpan_unload();
}

static void unload_during_a_long_calibration_blocks_no_task(void) {
  const struct timespec pause = {0, POLL_MS * 1000000L};
  struct motor_state state;
  int fd, result, status = -1;
  bool hung = false;
  pid_t unloader;

  if (!VM_CHECK(write_text("/proc/sys/kernel/hung_task_timeout_secs", "5"),
                "cannot set kernel.hung_task_timeout_secs"))
    return;
  result = gpio_fake_load();
  if (!VM_CHECK(result == 0, "loading gpio_fake: %s", strerror(-result))) return;
  result = tiltpan_load_with("CONFIG_X_MOTOR_MAX_SPEED=10");
  if (!VM_CHECK(result == 0, "loading tiltpan: %s", strerror(-result))) {
    gpio_fake_unload();
    return;
  }
  fd = tiltpan_open(TILTPAN_X);
  if (fd >= 0) {
    result = tiltpan_act(fd, MOTOR_ACTION_CALIB_OPPOSITE, 0, 10, 1);
    VM_CHECK(result == 0, "calibration: %s", strerror(-result));
    /* Under way: it has left its starting position. */
    tiltpan_wait_moved(fd, 0, 1);
    if (tiltpan_state(fd, &state))
      VM_CHECK(state.is_calibrating, "the calibration ended before the unload");
    close(fd);
  }
  unloader = fork();
  if (unloader == 0) _exit(vm_module_unload("tiltpan") == 0 ? 0 : 1);
  if (!VM_CHECK(unloader > 0, "fork: %s", strerror(errno))) return;
  while (waitpid(unloader, &status, WNOHANG) == 0 && !hung) {
    hung = vm_log_accept(LOG_ERR, "blocked for more than");
    nanosleep(&pause, NULL);
  }
  hung = hung || vm_log_accept(LOG_ERR, "blocked for more than");
  if (!VM_CHECK(!hung, "the unload sat in the kernel until the hung-task detector fired"))
    return; /* the module stays loaded: the cases after this one fail too */
  VM_CHECK(WIFEXITED(status) && WEXITSTATUS(status) == 0, "unloading tiltpan failed");
  tiltpan_lines_idle(TILTPAN_X);
  tiltpan_lines_idle(TILTPAN_Y);
  gpio_fake_unload();
  write_text("/proc/sys/kernel/hung_task_timeout_secs", "120");
}

VM_SUITE(tiltpan_calibration_suite, "TiltpanCalibration",
         {"CalibStayWithWaitEndsAtTheEndStop", calib_stay_with_wait_ends_at_the_end_stop},
         {"ActionsDuringCalibrationAreBusy", actions_during_calibration_are_busy},
         {"UnloadDuringALongCalibrationBlocksNoTask",
          unload_during_a_long_calibration_blocks_no_task},
         {"CalibrationsRacedByMovesReachTheStop", calibrations_raced_by_moves_reach_the_stop});
