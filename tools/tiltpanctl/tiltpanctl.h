/*
 * tiltpanctl.h: the parts of tiltpanctl: a device to talk to (a real node or the
 * simulated module), the commands, and the step-frequency profile.
 *
 * The commands see a device only through its operations, so the same commands drive
 * the camera's nodes and, in test builds, the module's own sources on the test kernel.
 */
#ifndef TILTPANCTL_H
#define TILTPANCTL_H

#include <stdio.h>

/** How commands reach a motor. */
struct device_ops {
	/** Issues one ioctl; 0 or a negative error number. */
	long (*ioctl)(int fd, unsigned int cmd, void *arg);
	/** Waits, in the time the motor runs in. */
	void (*sleep_ms)(unsigned int ms);
	/** Called after each command (prints what the kernel logged), or NULL. */
	void (*after_command)(void);
	/** Nonzero when the kernel log is printed as it is written. */
	int shows_kernel_log;
};

/** An open motor. */
struct device {
	const struct device_ops *ops;
	int fd;           /**< the open node (real or simulated handle) */
	const char *name; /**< "x-motor" or "y-motor", or the node's path */
};

/** Runs one command given as words; 0 on success, else 1 after a message on stderr. */
int run_command(const struct device *dev, int argc, char **argv);
/** Runs each argument as one command ("move abs 2000 --wait"), in order, up to the
 * first that fails; 0, or 1 as run_command. */
int run_commands(const struct device *dev, int count, char **commands);

/** Prints @forms (the usage lines of one front end), then the commands, on stderr. */
void print_usage(const char *forms);

/** Opens the node at @path, or /dev/@node when @path is NULL; -1 after a message. */
int node_open(const char *node, const char *path, struct device *dev);
void node_close(struct device *dev);

/** Loads the simulated module with @params on the chosen clock and opens @node, and
 * records its steps when @plot names a file; -1 after a message. */
int sim_open(const char *params, const char *node, int realtime, const char *plot,
	     struct device *dev);
/** Lets the simulated work finish, writes the plot, closes the node and unloads the
 * module; -1 when the plot could not be written. */
int sim_close(struct device *dev, const char *plot);

/** Starts recording the steps of motor @motor (sim only). */
void profile_start(int motor);
/** Writes what was recorded as an SVG plot; 0 or -1. */
int profile_write(const char *path, const char *title);

#endif
