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

#include "motor/uapi/tiltpan_ioctl.h"

/* Exit statuses: 0 done, 1 a command failed, 2 usage error. */
#define STATUS_FAILED 1
#define STATUS_USAGE 2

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
  /** Nonzero when the module was loaded for this run: its user limits are the defaults. */
  int fresh_module;
};

/** An open motor. */
struct device {
  const struct device_ops *ops;
  int fd;           /**< the open node (real or simulated handle) */
  const char *name; /**< "x-motor" or "y-motor", or the node's path */
};

enum command_kind {
  COMMAND_INFO,
  COMMAND_STATE,
  COMMAND_RUN_TIME,
  COMMAND_LIMIT,
  COMMAND_ACTION,
  COMMAND_DUMP,
  COMMAND_SLEEP
};

/** One command, read and checked, ready to run. */
struct command {
  enum command_kind kind;
  struct motor_action action; /**< COMMAND_ACTION */
  struct motor_limit limit;   /**< COMMAND_LIMIT */
  unsigned int ms;            /**< COMMAND_SLEEP */
};

/** Reads the text of command number @position ("move abs 2000 --wait") into @cmd;
 * 0, or STATUS_USAGE (or STATUS_FAILED) after a message on stderr. */
int read_command(const char *text, int position, struct command *cmd);
/** Reads every command of @texts; the array to free, or NULL with *@status set: 0 when
 * the one word asked for help (printed with @forms), else after a message. */
struct command *read_commands(int count, char **texts, const char *forms, int *status);
/** Runs the commands in order, up to the first that fails; 0, or STATUS_FAILED after
 * a message on stderr. */
int run_commands(const struct device *dev, int count, const struct command *commands);

/** Prints "tiltpanctl: " and what is wrong (@format and its arguments), then @forms (the
 * usage lines of one front end) and a pointer to the help, on stderr; STATUS_USAGE. */
__attribute__((format(printf, 2, 3))) int usage_error(const char *forms, const char *format, ...);
/** Prints @forms and the whole help, on stdout. */
void print_help(const char *forms);

/** The command help (the one word "help"); 1 when @arg is it and the help went to stdout. */
int answer_help(const char *arg, const char *forms);
/** Prints the version line, on stdout. */
void print_version(void);
/** The usage error for what getopt_long returned for an unknown option or one without its
 * value (@option '?' or ':', with opterr 0); STATUS_USAGE. */
int option_error(const char *forms, char **argv, int option);
/** @status, unless what went to stdout did not all get out: then says why and returns
 * STATUS_FAILED. */
int finish_output(int status);

/** Opens the node at @path, or /dev/@node when @path is NULL; -1 after a message. */
int node_open(const char *node, const char *path, struct device *dev);
void node_close(struct device *dev);

/** What the simulated module runs with: its parameters, its clock, where its steps are
 * written (an SVG plot, a CSV table, each NULL for none), and the lines it cannot have. */
#define SIM_HELD_LINES 4
struct sim_options {
  const char *params;
  const char *plot;
  const char *csv;
  int realtime;
  unsigned int held[SIM_HELD_LINES]; /**< GPIO lines another driver holds */
  int held_count;
  unsigned int timer_resolution; /**< ns; 0: high-resolution timers */
};

/** Gives GPIO line @line of the test kernel to another driver (sim only). */
void sim_hold_line(unsigned int line);

/** Loads the simulated module as @sim says and opens @node, recording its steps when a
 * plot or a table is asked for; -1 after a message. */
int sim_open(const struct sim_options *sim, const char *node, struct device *dev);
/** Lets the simulated work finish, writes the plot and the table, closes the node and
 * unloads the module; -1 when a file could not be written. */
int sim_close(struct device *dev, const struct sim_options *sim);

/** Starts recording the steps of motor @motor, whose end stops are at the positions
 * @lowest and @highest (sim only). */
void profile_start(int motor, int lowest, int highest);
/** Stops recording and writes what was recorded as an SVG plot to @svg and as a CSV
 * table to @csv (either NULL for none), then forgets it; 0, or -1 after a message. */
int profile_write(const char *svg, const char *csv, const char *title);

#endif
