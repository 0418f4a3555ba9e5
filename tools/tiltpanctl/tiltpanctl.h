/*
 * tiltpanctl.h: the parts of tiltpanctl: a device to talk to (a real node or the
 * simulated module), the commands, and the step-frequency profile.
 *
 * Commands reach a device only through its operations, so the target's build, which
 * knows real nodes only, runs the same commands as the host's, which also knows the
 * simulated module.
 */
#ifndef TILTPANCTL_H
#define TILTPANCTL_H

#include <stdio.h>

struct device;

/** What a kind of device does for the commands. */
struct device_ops {
	/** Carries out one ioctl; 0 or a negative error number. */
	long (*ioctl)(const struct device *dev, unsigned int cmd, void *arg);
	/** Sleeps in the device's own time. */
	void (*sleep_ms)(const struct device *dev, unsigned int ms);
	/** Runs after every command (shows what the device logged), or NULL. */
	void (*after_command)(const struct device *dev);
	/** Printed after a dump, or NULL. */
	const char *dump_note;
};

/** Where the ioctls go. */
struct device {
	const struct device_ops *ops;
	int fd; /**< the open node (real or simulated handle) */
};

static inline long device_ioctl(const struct device *dev, unsigned int cmd, void *arg)
{
	return dev->ops->ioctl(dev, cmd, arg);
}

/** Opens PATH, or "/dev/NODE" when PATH is NULL, read-only; 0, or -1 after a message. */
int node_open(const char *node, const char *path, struct device *dev);
void node_close(struct device *dev);

/** Runs one command given as words; 0 on success, else 1 after a message on stderr. */
int run_command(const struct device *dev, int argc, char **argv);
/** Runs each argument as one command, in order, until one fails; 0 or 1. */
int run_commands(const struct device *dev, int argc, char **argv);

/** Starts recording the steps of motor @motor (sim only). */
void profile_start(int motor);
/** Writes what was recorded as an SVG plot; 0 or -1. */
int profile_write(const char *path, const char *title);

#endif
