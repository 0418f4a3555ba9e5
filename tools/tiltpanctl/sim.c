/*
 * sim.c: the simulated module as the device behind the commands: the module's own
 * sources on the test kernel inside this process, its kernel log printed as it is
 * written. A simulated module lives exactly as long as the command; its steps are
 * recorded for the plot while it runs. This thread is the command thread, so virtual
 * time moves only while it waits and a sequence gives the same output on every run.
 */
#include <fcntl.h>
#include <string.h>

#include "motor/platform/sim/sim.h"
#include "tools/tiltpanctl/tiltpanctl.h"

static void print_log_line(void *context, int level, const char *text)
{
	(void)context;
	printf("kernel: %s%s", level >= 0 && level <= 3 ? "error: " : "", text);
}

static void flush_kernel_log(void)
{
	tp_sim_take_log(print_log_line, NULL);
	fflush(stdout);
}

static const struct device_ops sim_ops = { tp_sim_ioctl, tp_sim_sleep_ms, flush_kernel_log, 1 };

int sim_open(const char *params, const char *node, int realtime, const char *plot,
	     struct device *dev)
{
	int err;

	tp_sim_set_clock(realtime ? TP_SIM_REAL_TIME : TP_SIM_VIRTUAL);
	tp_sim_command_thread();
	err = tp_sim_load(params);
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
	if (plot)
		profile_start(strcmp(node, "y-motor") == 0 ? 1 : 0);
	return 0;
}

int sim_close(struct device *dev, const char *plot)
{
	int status = 0;

	tp_sim_settle();
	if (plot && profile_write(plot, dev->name))
		status = -1;
	tp_sim_close(dev->fd);
	dev->fd = -1;
	tp_sim_unload();
	flush_kernel_log();
	return status;
}
