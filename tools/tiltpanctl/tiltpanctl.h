/*
 * tiltpanctl.h: the parts of tiltpanctl: a device to talk to (a real node or the
 * simulated module), the commands, and the step-frequency profile.
 */
#ifndef TILTPANCTL_H
#define TILTPANCTL_H

#include <stdio.h>

/** Where the ioctls go; results are 0 or a negative error number either way. */
struct device {
	int sim;          /**< nonzero: the simulated module */
	int fd;           /**< the open node (real or simulated handle) */
	const char *name; /**< "x-motor" or "y-motor", or the node's path */
};

long device_ioctl(const struct device *dev, unsigned int cmd, void *arg);
void device_sleep_ms(const struct device *dev, unsigned int ms);

/** Runs one command given as words; 0 on success, else 1 after a message on stderr. */
int run_command(const struct device *dev, int argc, char **argv);

/** Starts recording the steps of motor @motor (sim only). */
void profile_start(int motor);
/** Writes what was recorded as an SVG plot; 0 or -1. */
int profile_write(const char *path, const char *title);

#endif
