/*
 * tiltpanctl.c: argument handling and the device behind the commands.
 *
 * tiltpanctl [--node NAME | --device PATH] COMMAND...
 * tiltpanctl --sim 'PARAMS' [--node NAME] [--realtime] [--plot FILE] COMMAND...
 *
 * Each COMMAND is one argument ("move abs 2000 --wait"); they run in order on one open
 * descriptor. With --sim the module's own sources run on the test kernel inside this
 * process, loaded with PARAMS; its kernel log is printed as it is written, and a
 * simulated module lives exactly as long as the command.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include "motor/platform/sim/sim.h"
#include "tools/tiltpanctl/tiltpanctl.h"

#define MAX_WORDS 16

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

long device_ioctl(const struct device *dev, unsigned int cmd, void *arg)
{
	if (dev->sim)
		return tp_sim_ioctl(dev->fd, cmd, arg);
	return ioctl(dev->fd, cmd, arg) < 0 ? -errno : 0;
}

void device_sleep_ms(const struct device *dev, unsigned int ms)
{
	struct timespec pause = { ms / 1000, (long)(ms % 1000) * 1000000L };

	if (dev->sim)
		tp_sim_sleep_ms(ms);
	else
		nanosleep(&pause, NULL);
}

static void print_log_line(void *context, int level, const char *text)
{
	(void)context;
	printf("kernel: %s%s", level >= 0 && level <= 3 ? "error: " : "", text);
}

static void flush_kernel_log(const struct device *dev)
{
	if (dev->sim) {
		tp_sim_take_log(print_log_line, NULL);
		fflush(stdout);
	}
}

static int split(char *text, char **words)
{
	int count = 0;
	char *save = NULL;

	for (char *word = strtok_r(text, " \t", &save); word && count < MAX_WORDS;
	     word = strtok_r(NULL, " \t", &save))
		words[count++] = word;
	return count;
}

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
	dev->sim = 1;
	dev->name = node;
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
	struct device dev = { 0, -1, NULL };
	int realtime = 0, status = 0, i;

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

	if (sim_params) {
		if (open_sim(sim_params, node, realtime, &dev))
			return 1;
		if (plot)
			profile_start(strcmp(node, "y-motor") == 0 ? 1 : 0);
	} else {
		char default_path[64];

		if (!path) {
			snprintf(default_path, sizeof(default_path), "/dev/%s", node);
			path = default_path;
		}
		dev.name = path;
		dev.fd = open(path, O_RDONLY);
		if (dev.fd < 0) {
			fprintf(stderr, "tiltpanctl: %s: %s\n", path, strerror(errno));
			return 1;
		}
	}

	for (; i < argc && status == 0; i++) {
		char *copy = strdup(argv[i]);
		char *words[MAX_WORDS];
		int count = split(copy, words);

		status = count ? run_command(&dev, count, words) : 0;
		flush_kernel_log(&dev);
		free(copy);
	}

	if (dev.sim) {
		tp_sim_settle();
		if (plot && profile_write(plot, node))
			status = 1;
		tp_sim_close(dev.fd);
		tp_sim_unload();
		flush_kernel_log(&dev);
	} else {
		close(dev.fd);
	}
	return status;
}
