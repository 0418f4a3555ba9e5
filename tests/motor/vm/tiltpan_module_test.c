/*
 * tiltpan_module_test.c: loading and unloading tiltpan in a real kernel.
 *
 * A configuration the module cannot drive fails the whole load with its messages and
 * leaves no node behind, even when the other motor had already been registered; a
 * good one registers both nodes with the fixed major, and unloading removes them and
 * gives every line back (the chip's own unload would complain about a line still held).
 * A line number of 512 or more is refused at every request, and then nothing of that
 * motor is written: not the numbers the chip has (which another driver may hold), not
 * the bad one (which makes older kernels warn with a backtrace on every write), and
 * a move asked for anyway does not run.
 */
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <syslog.h>
#include <unistd.h>

#include "gpio_fake_lines.h"
#include "tiltpan_motors.h"
#include "vm_test.h"

#define MOTOR_MAJOR 151

struct refused_load {
  bool defaults; /* no parameters at all, else tiltpan_params() and `extra` */
  const char *extra;
  const char *errors[2]; /* its error-level messages */
  const char *info;      /* an info-level message before them, or NULL */
};

static const struct refused_load refused_loads[] = {
    /* both axes on by default, and no model named */
    {true, "", {"motor model (null) match failed", "motor 0 init failed"}, NULL},
    /* names match exactly, letter case included */
    {false,
     "CONFIG_X_MOTOR_MODEL=24byj48_64",
     {"motor model 24byj48_64 match failed", "motor 0 init failed"},
     NULL},
    {false,
     "CONFIG_X_MOTOR_PHY_START_ANGLE=5",
     {"motor angle error: phy start:5 phy end:22 usr start:0 usr end:20", "motor 0 init failed"},
     NULL},
    /* y-motor fails after x-motor was registered: x-motor is undone */
    {false,
     "CONFIG_Y_MOTOR_MODEL=NEMA17",
     {"motor model NEMA17 match failed", "motor 1 init failed"},
     "Registered character driver x-motor"},
};

static void no_node(const char *node) {
  VM_CHECK(!vm_path_exists(node), "%s exists after a refused load", node);
}

static void refuses_configurations_it_cannot_drive(void) {
  int result = gpio_fake_load();

  if (!VM_CHECK(result == 0, "loading gpio_fake: %s", strerror(-result))) return;
  for (size_t i = 0; i < sizeof(refused_loads) / sizeof(refused_loads[0]); i++) {
    const struct refused_load *row = &refused_loads[i];

    result = row->defaults ? vm_module_load("tiltpan", "") : tiltpan_load_with(row->extra);
    VM_CHECK(result == -EPERM, "load %zu (\"%s\"): %s instead of EPERM", i, row->extra,
             strerror(-result));
    if (row->info) VM_LOG_EXPECT(LOG_INFO, row->info);
    for (size_t m = 0; m < sizeof(row->errors) / sizeof(row->errors[0]); m++)
      VM_LOG_EXPECT(LOG_ERR, row->errors[m]);
    no_node(tiltpan_motors[TILTPAN_X].node);
    no_node(tiltpan_motors[TILTPAN_Y].node);
  }
  result = gpio_fake_unload();
  VM_CHECK(result == 0, "unloading gpio_fake: %s", strerror(-result));
}

static void is_character_device(const char *node, unsigned int minor_number) {
  struct stat status;

  if (!VM_CHECK(stat(node, &status) == 0, "%s: %s", node, strerror(errno))) return;
  VM_CHECK(S_ISCHR(status.st_mode) && major(status.st_rdev) == MOTOR_MAJOR &&
               minor(status.st_rdev) == minor_number,
           "%s is not the character device %d:%u", node, MOTOR_MAJOR, minor_number);
}

static void registers_both_motor_nodes(void) {
  if (!tiltpan_load()) return;
  VM_LOG_EXPECT(LOG_INFO, "Registered character driver x-motor");
  VM_LOG_EXPECT(LOG_INFO, "Registered character driver y-motor");
  is_character_device(tiltpan_motors[TILTPAN_X].node, 0);
  is_character_device(tiltpan_motors[TILTPAN_Y].node, 1);
  tiltpan_lines_idle(TILTPAN_X);
  tiltpan_lines_idle(TILTPAN_Y);
}

static void unload_while_idle_removes_both_nodes(void) {
  tiltpan_unload();
  for (int motor = TILTPAN_X; motor <= TILTPAN_Y; motor++)
    VM_CHECK(!vm_path_exists(tiltpan_motors[motor].node), "%s is still there",
             tiltpan_motors[motor].node);
  VM_CHECK(!vm_path_exists("/sys/class/x-motor") && !vm_path_exists("/sys/class/y-motor"),
           "a motor's device class is still there");
}

static void a_line_beyond_511_writes_no_line(void) {
  struct motor_state state;
  int fd, result;

  result = gpio_fake_load();
  if (!VM_CHECK(result == 0, "loading gpio_fake: %s", strerror(-result))) return;
  result = tiltpan_load_with("CONFIG_X_MOTOR_GPIO_A=600");
  if (!VM_CHECK(result == 0, "loading tiltpan with line 600: %s", strerror(-result))) {
    gpio_fake_unload();
    return;
  }
  VM_LOG_EXPECT(LOG_ERR, "invalid motor gpio 600");
  VM_LOG_EXPECT(LOG_INFO, "Registered character driver x-motor");
  VM_LOG_EXPECT(LOG_INFO, "Registered character driver y-motor");
  fd = tiltpan_open(TILTPAN_X);
  if (fd >= 0) {
    result = tiltpan_act(fd, MOTOR_ACTION_REL_MOVE, MOTOR_FLAG_WAIT, 0, 10);
    VM_CHECK(result == 0, "a move without its lines: %s", strerror(-result));
    VM_LOG_EXPECT(LOG_ERR, "invalid motor gpio 600");
    if (tiltpan_state(fd, &state))
      VM_CHECK(state.steps == 0 && !state.is_rotating,
               "a move without its lines went to %d (rotating %d)", state.steps, state.is_rotating);
    close(fd);
  }
  tiltpan_unload();
  VM_LOG_NOTHING_ELSE();
}

VM_SUITE(tiltpan_module_suite, "TiltpanModule",
         {"RefusesConfigurationsItCannotDrive", refuses_configurations_it_cannot_drive},
         {"RegistersBothMotorNodes", registers_both_motor_nodes},
         {"UnloadWhileIdleRemovesBothNodes", unload_while_idle_removes_both_nodes},
         {"ALineBeyond511WritesNoLine", a_line_beyond_511_writes_no_line});
