/*
 * tiltpan_timers_test.c: what the module says at load about the kernel's timers.
 *
 * A kernel booted with highres=off rounds every hrtimer to its tick (4 ms at HZ=250),
 * coarser than either motor's shortest step period (1 s over the model's top step
 * rate: 1000 Hz for x-motor, 1200 Hz for y-motor), so the load warns once per motor
 * with both figures. With high-resolution timers (1 ns) the load says nothing of the
 * kind. The kernel command line says which of the two this boot is, and the kernel's
 * own timer list must agree, so the case never checks the wrong expectation.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>
#include <unistd.h>

#include "tiltpan_motors.h"
#include "vm_test.h"

#define COARSE_RESOLUTION_NS 4000000L

static bool booted_with_coarse_timers(void) {
  char command_line[1024], padded[1030];

  if (!VM_CHECK(vm_read_text("/proc/cmdline", command_line, sizeof(command_line)) == 0,
                "cannot read /proc/cmdline"))
    return false;
  snprintf(padded, sizeof(padded), " %s ", command_line);
  return strstr(padded, " highres=off ") != NULL;
}

static void load_warns_only_when_timers_are_coarser_than_a_step(void) {
  static const struct {
    int motor;
    long shortest_period_ns;
  } motors[] = {{TILTPAN_X, 1000000}, {TILTPAN_Y, 833333}};
  const bool coarse = booted_with_coarse_timers();
  const long resolution = vm_timer_resolution();
  char warning[200];
  struct motor_state state;
  int fd, result;

  if (!VM_CHECK(resolution == (coarse ? COARSE_RESOLUTION_NS : 1),
                "timer resolution %ld ns on a kernel booted %s highres=off", resolution,
                coarse ? "with" : "without"))
    return;
  fd = tiltpan_load_open(TILTPAN_Y);
  if (fd < 0) return;
  VM_LOG_EXPECT(LOG_INFO, "Registered character driver x-motor");
  VM_LOG_EXPECT(LOG_INFO, "Registered character driver y-motor");
  for (size_t i = 0; coarse && i < sizeof(motors) / sizeof(motors[0]); i++) {
    snprintf(warning, sizeof(warning),
             "%s: timer resolution %ld ns is coarser than the shortest step period "
             "%ld ns; step periods are rounded to it",
             tiltpan_motors[motors[i].motor].node + strlen("/dev/"), resolution,
             motors[i].shortest_period_ns);
    VM_LOG_EXPECT(LOG_WARNING, warning);
  }
  VM_LOG_NOTHING_ELSE();
  /* Rounded periods are slower, never wrong: a move still ends at its target. */
  result = tiltpan_act(fd, MOTOR_ACTION_REL_MOVE, MOTOR_FLAG_WAIT, 0, 12);
  if (VM_CHECK(result == 0, "a move of 12 steps: %d", result) && tiltpan_state(fd, &state))
    VM_CHECK(state.steps == 12 && !state.is_rotating, "ended at %d (rotating %d)", state.steps,
             state.is_rotating);
  close(fd);
  tiltpan_unload();
}

VM_SUITE(tiltpan_timers_suite, "TiltpanTimers",
         {"LoadWarnsOnlyWhenTimersAreCoarserThanAStep",
          load_warns_only_when_timers_are_coarser_than_a_step});
