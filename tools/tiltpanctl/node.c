/*
 * node.c: the real device nodes "/dev/x-motor" and "/dev/y-motor" as tiltpanctl's
 * device: plain ioctl(2) on a descriptor opened read-only, errors as -errno.
 */
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include "tools/tiltpanctl/tiltpanctl.h"

static long node_ioctl(const struct device *dev, unsigned int cmd, void *arg)
{
	return ioctl(dev->fd, cmd, arg) < 0 ? -errno : 0;
}

static void node_sleep_ms(const struct device *dev, unsigned int ms)
{
	struct timespec pause = { ms / 1000, (long)(ms % 1000) * 1000000L };

	(void)dev;
	nanosleep(&pause, NULL);
}

static const struct device_ops node_ops = {
	.ioctl = node_ioctl,
	.sleep_ms = node_sleep_ms,
	.after_command = NULL,
	.dump_note = "the dump went to the kernel log (dmesg)",
};

int node_open(const char *node, const char *path, struct device *dev)
{
	char default_path[64];

	if (!path) {
		snprintf(default_path, sizeof(default_path), "/dev/%s", node);
		path = default_path;
	}
	dev->ops = &node_ops;
	dev->fd = open(path, O_RDONLY);
	if (dev->fd < 0) {
		fprintf(stderr, "tiltpanctl: %s: %s\n", path, strerror(errno));
		return -1;
	}
	return 0;
}

void node_close(struct device *dev)
{
	close(dev->fd);
}
