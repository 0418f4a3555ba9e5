/*
 * tiltpanctl.c: tiltpanctl on the build host: the real device nodes, or the simulated
 * module as a device.
 *
 * tiltpanctl [--node NAME | --device PATH] COMMAND...
 * tiltpanctl --sim 'PARAMS' [--node NAME] [--realtime] [--plot FILE] COMMAND...
 *
 * Each COMMAND is one argument ("move abs 2000 --wait"); they run in order on one open
 * descriptor. With --sim the module's own sources run on the test kernel inside this
 * process, loaded with PARAMS; its kernel log is printed as it is written, and a
 * simulated module lives exactly as long as the command.
 */
#include <fcntl.h>
#include <string.h>

#include "motor/platform/sim/sim.h"
#include "tools/tiltpanctl/tiltpanctl.h"

static void usage(void)
{
	fprintf(stderr,
		"usage: tiltpanctl [--node x-motor|y-motor | --device PATH] COMMAND...\n"
		"       tiltpanctl --sim 'NAME=value ...' [--node NAME] [--realtime] [--plot FILE.svg] COMMAND...\n"
		"commands (each one argument):\n"
		"  info | state | runtime | dump | stop\n"
		"  limit LO HI\n"
		"  move abs POS|rel STEPS|end DIR [--speed S] [--wait] [--phy] [--no-clamp]\n"
		"  calib stay|opposite 1|-1 [--wait]\n"
		"  sleep MS\n");
}

static long sim_ioctl(const struct device *dev, unsigned int cmd, void *arg)
{
	return tp_sim_ioctl(dev->fd, cmd, arg);
}

static void sim_sleep_ms(const struct device *dev, unsigned int ms)
{
	(void)dev;
	tp_sim_sleep_ms(ms);
}

static void print_log_line(void *context, int level, const char *text)
{
	(void)context;
	printf("kernel: %s%s", level >= 0 && level <= 3 ? "error: " : "", text);
}

static void flush_kernel_log(const struct device *dev)
{
	(void)dev;
	tp_sim_take_log(print_log_line, NULL);
	fflush(stdout);
}

static const struct device_ops sim_ops = {
	.ioctl = sim_ioctl,
	.sleep_ms = sim_sleep_ms,
	.after_command = flush_kernel_log,
	.dump_note = NULL,
};

static int open_sim(const char *params, const char *node, int realtime, struct device *dev)
{
	int err;

	tp_sim_set_clock(realtime ? TP_SIM_REAL_TIME : TP_SIM_VIRTUAL);
	err = tp_sim_load(params);
	tp_sim_take_log(print_log_line, NULL);
	if (err) {
		fprintf(stderr, "tiltpanctl: the simulated module did not load (%d)\n", err);
		return -1;
	}
	dev->ops = &sim_ops;
	dev->fd = tp_sim_open(node, O_RDONLY);
	if (dev->fd < 0) {
		fprintf(stderr, "tiltpanctl: %s: no such simulated node (%d)\n", node, dev->fd);
		return -1;
	}
	return 0;
}

int main(int argc, char **argv)
{
	const char *sim_params = NULL, *node = "x-motor", *path = NULL, *plot = NULL;
	struct device dev;
	int realtime = 0, status, i;

	for (i = 1; i < argc && strncmp(argv[i], "--", 2) == 0; i++) {
		if (strcmp(argv[i], "--sim") == 0 && i + 1 < argc)
			sim_params = argv[++i];
		else if (strcmp(argv[i], "--node") == 0 && i + 1 < argc)
			node = argv[++i];
		else if (strcmp(argv[i], "--device") == 0 && i + 1 < argc)
			path = argv[++i];
		else if (strcmp(argv[i], "--plot") == 0 && i + 1 < argc)
			plot = argv[++i];
		else if (strcmp(argv[i], "--realtime") == 0)
			realtime = 1;
		else {
			usage();
			return 2;
		}
	}
	if (i == argc || (plot && !sim_params)) {
		usage();
		return 2;
	}

	if (!sim_params) {
		if (node_open(node, path, &dev))
			return 1;
		status = run_commands(&dev, argc - i, argv + i);
		node_close(&dev);
		return status;
	}

	if (open_sim(sim_params, node, realtime, &dev))
		return 1;
	if (plot)
		profile_start(strcmp(node, "y-motor") == 0 ? 1 : 0);
	status = run_commands(&dev, argc - i, argv + i);
	tp_sim_settle();
	if (plot && profile_write(plot, node))
		status = 1;
	tp_sim_close(dev.fd);
	tp_sim_unload();
	flush_kernel_log(&dev);
	return status;
}
