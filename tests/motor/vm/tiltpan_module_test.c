/*
 * tiltpan_module_test.c: loading and unloading tiltpan in a real kernel.
 *
 * A configuration the module cannot drive fails the whole load with its messages and
 * never creates a node, not even for the motor whose own configuration is good: a
 * daemon that opens /dev/x-motor the moment it appears must not hold a file of a module
 * the kernel frees when its load fails. A good configuration registers both nodes with
 * the fixed major, and unloading removes them and gives every line back (the chip's own
 * unload would complain about a line still held). A line number of 512 or more, or one
 * named twice, is refused at load like any other configuration error.
 */
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include "gpio_fake_lines.h"
#include "tiltpan_motors.h"
#include "vm_test.h"

#define MOTOR_MAJOR 151
/* Loads that fail while a process waits for x-motor: as many as fit in the time, at most
 * the count (a kernel with one CPU may let the process in only after many). */
#define FAILING_LOADS 100
#define FAILING_LOADS_SECONDS 15

struct refused_load {
  bool defaults; /* no parameters at all, else tiltpan_params() and `extra` */
  const char *extra;
  const char *errors[2]; /* its error-level messages */
};

static const struct refused_load refused_loads[] = {
    /* both axes on by default, and no model named */
    {true, "", {"motor model (null) match failed", "motor 0 init failed"}},
    /* names match exactly, letter case included */
    {false,
     "CONFIG_X_MOTOR_MODEL=24byj48_64",
     {"motor model 24byj48_64 match failed", "motor 0 init failed"}},
    {false,
     "CONFIG_X_MOTOR_PHY_START_ANGLE=5",
     {"motor angle error: phy start:5 phy end:22 usr start:0 usr end:20", "motor 0 init failed"}},
    /* y-motor fails with x-motor's configuration good: x-motor is never registered */
    {false,
     "CONFIG_Y_MOTOR_MODEL=NEMA17",
     {"motor model NEMA17 match failed", "motor 1 init failed"}},
    /* a 2000:1 gear: the 2 degrees below position 0 are 45511 steps */
    {false,
     "CONFIG_X_MOTOR_CONSTRUCT_SLAVE_TEETH=2000",
     {"x-motor step count error: phy_min_steps:-45511", "motor 0 init failed"}},
    {false, "CONFIG_X_MOTOR_GPIO_A=600", {"invalid motor gpio 600", "motor 0 init failed"}},
    /* y-motor's coil D on x-motor's coil A */
    {false,
     "CONFIG_Y_MOTOR_GPIO_D=400",
     {"y-motor gpio error: gpio 400 named twice", "motor 1 init failed"}},
};
_Static_assert(GPIO_FAKE_BASE == 400, "the last refused load names x-motor's coil A");

static void no_node(const char *node) {
  VM_CHECK(!vm_path_exists(node), "%s exists after a refused load", node);
}

static void refuses_configurations_it_cannot_drive(void) {
  int result = gpio_fake_load();

  if (!VM_CHECK(result == 0, "loading gpio_fake: %s", strerror(-result))) return;
  for (size_t i = 0; i < sizeof(refused_loads) / sizeof(refused_loads[0]); i++) {
    const struct refused_load *row = &refused_loads[i];

    result = row->defaults ? vm_module_load("tiltpan", "") : tiltpan_load_with(row->extra);
    if (!VM_CHECK(result == -EPERM, "load %zu (\"%s\"): %s instead of EPERM", i, row->extra,
                  strerror(-result)) &&
        result == 0)
      vm_module_unload("tiltpan"); /* so the next row and case start from nothing */
    VM_CHECK(!vm_log_accept(LOG_INFO, "Registered character driver"),
             "load %zu registered a motor before it failed", i);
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

/* A daemon: opens x-motor the moment it is there and keeps commanding it, until killed. */
static void open_whenever_there(int ready) {
  struct motor_state state;
  int fd = -1;

  if (write(ready, "r", 1) != 1) _exit(1);
  while (fd < 0) fd = open(tiltpan_motors[TILTPAN_X].node, O_RDONLY | O_CLOEXEC);
  for (;;) ioctl(fd, MOTOR_IOC_GET_STATE, &state);
}

/* Ends the opener and tells how it ended: by our SIGKILL, or otherwise (an oops kills the
 * task it hits). Waits a second at most. */
static void end_opener(pid_t opener) {
  int status = 0;
  pid_t ended = 0;

  kill(opener, SIGKILL);
  for (int waited = 0; waited < 1000 && ended == 0; waited++) {
    struct timespec pause = {0, 1000000L};

    ended = waitpid(opener, &status, WNOHANG);
    if (ended == 0) nanosleep(&pause, NULL);
  }
  if (!VM_CHECK(ended == opener, "the opener did not end within a second")) return;
  VM_CHECK(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL,
           "the opener ended by itself (status 0x%x), not by our SIGKILL", status);
}

static bool file_mentions(const char *path, const char *text) {
  static char content[16384];

  return vm_read_text(path, content, sizeof(content)) == 0 && strstr(content, text) != NULL;
}

static double seconds_since(const struct timespec *start) {
  struct timespec now;

  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)(now.tv_sec - start->tv_sec) + (now.tv_nsec - start->tv_nsec) / 1e9;
}

static void a_failing_load_leaves_nothing_to_open(void) {
  struct timespec start;
  int ready[2], result;
  char started;
  pid_t opener;

  result = gpio_fake_load();
  if (!VM_CHECK(result == 0, "loading gpio_fake: %s", strerror(-result))) return;
  if (!VM_CHECK(pipe(ready) == 0, "pipe: %s", strerror(errno))) goto unload_chip;
  opener = fork();
  if (opener == 0) {
    close(ready[0]);
    open_whenever_there(ready[1]);
  }
  close(ready[1]);
  if (!VM_CHECK(opener > 0, "fork: %s", strerror(errno))) goto close_pipe;
  clock_gettime(CLOCK_MONOTONIC, &start);
  if (VM_CHECK(read(ready[0], &started, 1) == 1, "the opener did not start")) {
    for (int load = 0; load < FAILING_LOADS && seconds_since(&start) < FAILING_LOADS_SECONDS;
         load++) {
      result = tiltpan_load_with("CONFIG_Y_MOTOR_MODEL=NEMA17");
      VM_CHECK(result == -EPERM, "failing load %d: %s instead of EPERM", load, strerror(-result));
      VM_LOG_EXPECT(LOG_ERR, "motor model NEMA17 match failed");
      VM_LOG_EXPECT(LOG_ERR, "motor 1 init failed");
    }
  }
  end_opener(opener);
  no_node(tiltpan_motors[TILTPAN_X].node);
  VM_CHECK(!vm_path_exists("/sys/class/x-motor"), "x-motor's device class is still there");
  VM_CHECK(!file_mentions("/proc/devices", " motor\n"), "a region named motor is still there");
  VM_CHECK(!file_mentions("/proc/modules", "tiltpan "), "tiltpan is still loaded");
close_pipe:
  close(ready[0]);
unload_chip:
  result = gpio_fake_unload();
  VM_CHECK(result == 0, "unloading gpio_fake: %s", strerror(-result));
}

VM_SUITE(tiltpan_module_suite, "TiltpanModule",
         {"RefusesConfigurationsItCannotDrive", refuses_configurations_it_cannot_drive},
         {"RegistersBothMotorNodes", registers_both_motor_nodes},
         {"UnloadWhileIdleRemovesBothNodes", unload_while_idle_removes_both_nodes},
         {"AFailingLoadLeavesNothingToOpen", a_failing_load_leaves_nothing_to_open});
