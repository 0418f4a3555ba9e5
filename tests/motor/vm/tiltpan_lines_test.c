/*
 * tiltpan_lines_test.c: coil lines the step timer may not drive, in a real kernel.
 *
 * The step routine writes the coils from a timer in hard-interrupt context, where a
 * chip that can sleep (an I2C or SPI expander) must not be driven: gpiolib warns at
 * every such write. The module refuses those lines whenever a move requests them, with
 * a message naming the line, and the move does not run: no edge on any line, the
 * position unchanged, no kernel warning.
 */
#include <stdio.h>
#include <string.h>
#include <syslog.h>
#include <unistd.h>

#include "gpio_fake_lines.h"
#include "tiltpan_motors.h"
#include "vm_test.h"

/* The message of a refused line: the motor's name, then the line's number. */
static void expect_sleeping_line(int motor) {
  char text[96];

  snprintf(text, sizeof(text), "%s motor gpio %d is on a chip that can sleep",
           tiltpan_motors[motor].node + strlen("/dev/"), tiltpan_motors[motor].first_line);
  VM_LOG_EXPECT(LOG_ERR, text);
}

static void lines_on_a_chip_that_can_sleep_are_refused(void) {
  int result = gpio_fake_load_with("can_sleep=1");

  if (!VM_CHECK(result == 0, "loading gpio_fake with can_sleep=1: %s", strerror(-result))) return;
  result = tiltpan_load_with("");
  if (!VM_CHECK(result == 0, "loading tiltpan: %s", strerror(-result))) {
    gpio_fake_unload();
    return;
  }
  /* The load drives the lines to idle only when it can have them. */
  for (int motor = TILTPAN_X; motor <= TILTPAN_Y; motor++) expect_sleeping_line(motor);
  for (int motor = TILTPAN_X; motor <= TILTPAN_Y; motor++) {
    struct tiltpan_pulses pulses;
    struct motor_state state;
    int fd = tiltpan_open(motor);

    if (fd < 0) continue;
    tiltpan_pulses_start(&pulses, motor, 0);
    result = tiltpan_act(fd, MOTOR_ACTION_REL_MOVE, MOTOR_FLAG_WAIT, 0, 10);
    VM_CHECK(result == 0, "%s: a move on lines that can sleep: %s", tiltpan_motors[motor].node,
             strerror(-result));
    expect_sleeping_line(motor);
    if (tiltpan_state(fd, &state))
      VM_CHECK(state.steps == 0 && !state.is_rotating, "%s: the move went to %d (rotating %d)",
               tiltpan_motors[motor].node, state.steps, state.is_rotating);
    tiltpan_pulses_check(&pulses, motor);
    close(fd);
  }
  tiltpan_unload();
  VM_LOG_NOTHING_ELSE();
}

VM_SUITE(tiltpan_lines_suite, "TiltpanLines",
         {"LinesOnAChipThatCanSleepAreRefused", lines_on_a_chip_that_can_sleep_are_refused});
