/*
 * camera_sim.h: the parts of camera-sim, a demo camera that runs every part of libvexo
 * and the pan/tilt head's simulator on this machine, with no hardware.
 *
 * Each step is one function that prints its own account as it goes, returns whether it
 * passed, failed or was skipped, and leaves one line for the summary table. A failing
 * step says why on standard error; the run goes on to the next step and ends with a
 * non-zero status.
 */
#ifndef CAMERA_SIM_H
#define CAMERA_SIM_H

#include <stddef.h>
#include <stdint.h>

/** What a step came to. */
enum outcome { STEP_PASSED, STEP_FAILED, STEP_SKIPPED };

/** The run's settings, from the command line. */
struct options {
  const char *out_dir;    /**< where files such as the motor's plot are written */
  const char *tiltpanctl; /**< the tiltpanctl command: words separated by blanks */
};

/** One step's line in the summary: its title, and the text the step fills in. */
struct summary_line {
  const char *title;
  char text[160];
};

/* The account: a running clock, the step under way, and failure messages. */

/** Seconds since the run began. */
double run_seconds(void);
/** The title of the step under way, for the status timer. */
const char *current_step(void);
/** Starts a step's part of the account under its title. */
void begin_step(int number, const char *title);
/** Writes a printf-style line into a summary line. */
void summarise(struct summary_line *line, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
/**
 * Reports a failure of a step on standard error, under the step's title, and in its
 * summary line; returns STEP_FAILED so that a step can end with `return step_failed(...)`.
 */
enum outcome step_failed(struct summary_line *line, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

/* The steps, in the order they run. */

enum outcome run_loop_step(const struct options *options, struct summary_line *line);
enum outcome run_dns_step(const struct options *options, struct summary_line *line);
enum outcome run_stream_step(const struct options *options, struct summary_line *line);
enum outcome run_head_step(const struct options *options, struct summary_line *line);
enum outcome run_title_step(const struct options *options, struct summary_line *line);
enum outcome run_tone_step(const struct options *options, struct summary_line *line);
enum outcome run_schedule_step(const struct options *options, struct summary_line *line);
enum outcome run_region_step(const struct options *options, struct summary_line *line);

/** Whether the event loop's thread is running (the DNS step needs it). */
int loop_is_running(void);
/**
 * Stops the status timer at the end of the run and completes the loop step's summary
 * line with how often it ticked. Returns STEP_FAILED if it could not be stopped.
 */
enum outcome finish_loop_step(struct summary_line *line);

#endif
