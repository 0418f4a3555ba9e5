/*
 * account.c: the running account of camera-sim: the run's clock, the step under way,
 * and how failures are told.
 *
 * The loop thread's status timer reads the step under way while the main thread moves
 * on, so the title sits behind a mutex; it is only ever set to string literals.
 */
#define _DEFAULT_SOURCE
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>

#include <vexo/sysutil.h>

#include "camera_sim.h"

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static const char *step_title = "starting";
static int64_t start_us;

double run_seconds(void) {
  pthread_mutex_lock(&lock);
  if (start_us == 0) start_us = vexo_get_us();
  int64_t start = start_us;
  pthread_mutex_unlock(&lock);
  return (double)(vexo_get_us() - start) / 1e6;
}

const char *current_step(void) {
  pthread_mutex_lock(&lock);
  const char *title = step_title;
  pthread_mutex_unlock(&lock);
  return title;
}

void begin_step(int number, const char *title) {
  pthread_mutex_lock(&lock);
  step_title = title;
  pthread_mutex_unlock(&lock);
  printf("\n== %d. %s  (at %.1f s)\n", number, title, run_seconds());
}

void summarise(struct summary_line *line, const char *format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(line->text, sizeof line->text, format, args);
  va_end(args);
}

enum outcome step_failed(struct summary_line *line, const char *format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(line->text, sizeof line->text, format, args);
  va_end(args);
  /* The account so far first, so that the error stands after what led to it. */
  fflush(stdout);
  fprintf(stderr, "camera-sim: %s: %s\n", line->title, line->text);
  return STEP_FAILED;
}
