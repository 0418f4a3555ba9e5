/*
 * sim.c: the simulated module as the device behind the commands: the module's own
 * sources on the test kernel inside this process, its kernel log printed on stderr as
 * it is written, apart from the data on stdout. A simulated module lives exactly as
 * long as the command; its steps are recorded for the plot and the table while it runs.
 * This thread is the command thread, so virtual time moves only while it waits and a
 * sequence gives the same output on every run.
 */
#include <fcntl.h>
#include <string.h>

#include "motor/platform/sim/sim.h"
#include "tools/tiltpanctl/tiltpanctl.h"

static void print_log_line(void *context, int level, const char *text) {
  (void)context;
  fprintf(stderr, "kernel: %s%s", level >= 0 && level <= 3 ? "error: " : "", text);
}

static void flush_kernel_log(void) {
  fflush(stdout);
  tp_sim_take_log(print_log_line, NULL);
}

/* What the kernel logged during a command comes out before the command's own words. */
static long sim_ioctl(int fd, unsigned int cmd, void *arg) {
  long err = tp_sim_ioctl(fd, cmd, arg);

  flush_kernel_log();
  return err;
}

static const struct device_ops sim_ops = {sim_ioctl, tp_sim_sleep_ms, flush_kernel_log, 1, 1};

int sim_open(const struct sim_options *sim, const char *node, struct device *dev) {
  int err;

  tp_sim_set_clock(sim->realtime ? TP_SIM_REAL_TIME : TP_SIM_VIRTUAL);
  tp_sim_set_timer_resolution(sim->timer_resolution ? sim->timer_resolution : 1);
  tp_sim_command_thread();
  for (int i = 0; i < sim->held_count; i++) sim_hold_line(sim->held[i]);
  err = tp_sim_load(sim->params);
  flush_kernel_log();
  if (err) {
    fprintf(stderr, "tiltpanctl: the simulated module did not load (%d)\n", err);
    return -1;
  }
  dev->ops = &sim_ops;
  dev->name = node;
  dev->fd = tp_sim_open(node, O_RDONLY);
  if (dev->fd < 0) {
    fprintf(stderr, "tiltpanctl: %s: no such simulated node (%d)\n", node, dev->fd);
    return -1;
  }
  if (sim->plot || sim->csv) {
    struct motor_info info;

    if (tp_sim_ioctl(dev->fd, MOTOR_IOC_GET_INFO, &info)) {
      fprintf(stderr, "tiltpanctl: %s: no end stops to plot against\n", node);
      return -1;
    }
    profile_start(strcmp(node, "y-motor") == 0 ? 1 : 0, info.phy_min_steps, info.phy_max_steps);
  }
  return 0;
}

int sim_close(struct device *dev, const struct sim_options *sim) {
  int status = 0;

  tp_sim_settle();
  if ((sim->plot || sim->csv) && profile_write(sim->plot, sim->csv, dev->name)) status = -1;
  tp_sim_close(dev->fd);
  dev->fd = -1;
  tp_sim_unload();
  flush_kernel_log();
  return status;
}
