/*
 * tiltpan_ctl_test.c: the target's tiltpanctl (/bin/tiltpanctl, a static program like
 * this one) driving the real y-motor node through a calibration, a move and a refused
 * move, its words checked against the node's geometry and the chip's pulses.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include "tiltpan_motors.h"
#include "vm_test.h"

#define TOOL "/bin/tiltpanctl"
/* The initramfs root is writable. */
#define OUT "/tiltpanctl.out"
#define ERR "/tiltpanctl.err"

/* Runs the tool with its output in OUT and ERR; its exit status, or -1. */
static int run_tool(char *const argv[]) {
  int status;
  pid_t child = fork();

  if (child == 0) {
    int out = open(OUT, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(ERR, O_WRONLY | O_CREAT | O_TRUNC, 0644);

    if (out < 0 || err < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0)
      _exit(126);
    execv(TOOL, argv);
    _exit(127);
  }
  if (!VM_CHECK(child > 0, "fork: %s", strerror(errno)) ||
      !VM_CHECK(waitpid(child, &status, 0) == child, "waitpid: %s", strerror(errno)))
    return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

static void contains(const char *text, const char *what, const char *expected) {
  VM_CHECK(strstr(text, expected) != NULL, "the %s lacks \"%s\"", what, expected);
}

static void runs_the_sequence_on_the_real_node(void) {
  const struct tiltpan_motor *y = &tiltpan_motors[TILTPAN_Y];
  char *argv[] = {TOOL,
                  "--node",
                  "y-motor",
                  "info",
                  "calib stay 1 --wait",
                  "move abs 40 --speed 500 --wait",
                  "state",
                  "runtime",
                  "dump",
                  "move abs 200",
                  NULL};
  char out[2048], err[1024], info[256];
  struct tiltpan_pulses pulses;
  int status;

  if (!tiltpan_load()) return;
  tiltpan_pulses_start(&pulses, TILTPAN_Y, 0);
  status = run_tool(argv);
  VM_CHECK(status == 1, "tiltpanctl exited with %d; the refused move should end it with 1", status);
  if (VM_CHECK(vm_read_text(OUT, out, sizeof(out)) == 0, "no output") &&
      VM_CHECK(vm_read_text(ERR, err, sizeof(err)) == 0, "no error output")) {
    snprintf(info, sizeof(info),
             "angle_span:%u max_speed:%u max_steps:%d phy_min_steps:%d "
             "phy_max_steps:%d step0_angle:%d forward_direction:%d\n",
             y->info.angle_span, y->info.max_speed, y->info.max_steps, y->info.phy_min_steps,
             y->info.phy_max_steps, y->info.step0_angle, y->info.forward_direction);
    contains(out, "output", info);
    contains(out, "output", "steps:40 speed:500 is_rotating:0 is_calibrating:0 direction:1\n");
    contains(out, "output", "run_time_ms:");
    contains(out, "output", "the dump went to the kernel log (dmesg)");
    contains(err, "error output", "tiltpanctl: move: invalid argument");
  }
  VM_LOG_EXPECT(LOG_WARNING, "name:y-motor, steps:40 speed:500 ");
  VM_LOG_EXPECT(LOG_ERR, "abs mv steps_pos:200 invalid");
  /* the overdrive to the lower stop, then from it to 40 */
  tiltpan_pulses_move(&pulses, TILTPAN_Y,
                      -(y->margin_steps + y->info.phy_max_steps - y->info.phy_min_steps));
  tiltpan_pulses_move(&pulses, TILTPAN_Y, 40 - y->info.phy_min_steps);
  tiltpan_pulses_check(&pulses, TILTPAN_Y);
  tiltpan_unload();
}

VM_SUITE(tiltpan_ctl_suite, "Tiltpanctl",
         {"RunsTheSequenceOnTheRealNode", runs_the_sequence_on_the_real_node});
