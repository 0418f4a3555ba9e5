/*
 * loop_step.c: the event loop on a thread of its own, with a periodic status timer that
 * ticks through the whole run and a one-shot timer added from the main thread.
 *
 * The loop thread never returns, so it is detached and lives as long as the process.
 * Each timer callback reads the name of the thread it runs on: the loop names its
 * thread "inet_loop", which shows that the callbacks run there and not in the caller.
 *
 * Lock: `lock` guards the counters the callbacks leave for the main thread; it is taken
 * inside the loop's callbacks (with the loop's own lock held) and never around a call
 * into the library.
 */
#define _GNU_SOURCE
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <time.h>

#include <vexo/inet.h>
#include <vexo/sysutil.h>

#include "camera_sim.h"

enum { STATUS_PERIOD_MS = 1000, ONE_SHOT_MS = 250, START_TIMEOUT_S = 10 };

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t changed;
static int running;
static int status_handle = -1;
static int ticks;
static char tick_thread[16];
static int one_shot_fired;
static int64_t one_shot_added_us, one_shot_fired_us;
static char one_shot_thread[16];

static void thread_name(char name[16]) {
  memset(name, 0, 16);
  prctl(PR_GET_NAME, name);
}

static void on_status(void *arg) {
  char name[16];
  (void)arg;
  thread_name(name);
  pthread_mutex_lock(&lock);
  int tick = ++ticks;
  if (tick == 1) memcpy(tick_thread, name, sizeof name);
  pthread_cond_broadcast(&changed);
  pthread_mutex_unlock(&lock);
  printf("   [status] %5.1f s  tick %d on thread \"%s\"; step under way: %s\n", run_seconds(), tick,
         name, current_step());
}

static void on_one_shot(void *arg) {
  (void)arg;
  pthread_mutex_lock(&lock);
  one_shot_fired_us = vexo_get_us();
  thread_name(one_shot_thread);
  one_shot_fired = 1;
  pthread_cond_broadcast(&changed);
  pthread_mutex_unlock(&lock);
}

static void *run_loop(void *arg) {
  (void)arg;
  inet_start_loop();
  return NULL;
}

/* Waits until the first status tick and the one-shot timer have come; 0, or -1 on time-out. */
static int wait_for_timers(void) {
  struct timespec deadline;
  int result = 0;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += START_TIMEOUT_S;
  pthread_mutex_lock(&lock);
  while ((ticks == 0 || !one_shot_fired) && result == 0)
    if (pthread_cond_timedwait(&changed, &lock, &deadline) != 0) result = -1;
  pthread_mutex_unlock(&lock);
  return result;
}

enum outcome run_loop_step(const struct options *options, struct summary_line *line) {
  pthread_condattr_t attr;
  pthread_t thread;
  (void)options;

  pthread_condattr_init(&attr);
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(&changed, &attr);
  pthread_condattr_destroy(&attr);

  if (inet_init() != 0) return step_failed(line, "inet_init could not set up the wake-up socket");
  status_handle =
      inet_add_high_precision_timer(on_status, NULL, STATUS_PERIOD_MS, INET_TIMER_PERIODIC);
  if (status_handle < 0) return step_failed(line, "the loop refused the status timer");
  if (pthread_create(&thread, NULL, run_loop, NULL) != 0)
    return step_failed(line, "could not start the loop thread");
  pthread_detach(thread);
  running = 1;
  printf("  loop thread started; status timer every %d ms\n", STATUS_PERIOD_MS);

  pthread_mutex_lock(&lock);
  one_shot_added_us = vexo_get_us();
  pthread_mutex_unlock(&lock);
  if (inet_add_high_precision_timer(on_one_shot, NULL, ONE_SHOT_MS, INET_TIMER_ONESHOT) < 0)
    return step_failed(line, "the loop refused a one-shot timer");
  printf("  main thread added a one-shot timer of %d ms\n", ONE_SHOT_MS);

  if (wait_for_timers() != 0)
    return step_failed(line, "no status tick or one-shot timer within %d s", START_TIMEOUT_S);
  pthread_mutex_lock(&lock);
  double after_ms = (double)(one_shot_fired_us - one_shot_added_us) / 1000.0;
  int on_loop = strcmp(tick_thread, "inet_loop") == 0 && strcmp(one_shot_thread, "inet_loop") == 0;
  pthread_mutex_unlock(&lock);
  printf("  one-shot timer fired after %.1f ms on thread \"%s\"\n", after_ms, one_shot_thread);
  if (!on_loop)
    return step_failed(line, "timer callbacks ran on \"%s\" and \"%s\", not on \"inet_loop\"",
                       tick_thread, one_shot_thread);
  if (after_ms < ONE_SHOT_MS)
    return step_failed(line, "the %d ms one-shot timer fired early, after %.1f ms", ONE_SHOT_MS,
                       after_ms);
  summarise(line, "timers run on \"inet_loop\"; %d ms one-shot after %.1f ms", ONE_SHOT_MS,
            after_ms);
  return STEP_PASSED;
}

int loop_is_running(void) { return running; }

enum outcome finish_loop_step(struct summary_line *line) {
  if (inet_del_timer(status_handle) != 0)
    return step_failed(line, "the status timer could not be deleted");
  /* Once the delete has returned, the status timer never starts again. */
  pthread_mutex_lock(&lock);
  int count = ticks;
  pthread_mutex_unlock(&lock);
  size_t used = strlen(line->text);
  snprintf(line->text + used, sizeof line->text - used, "; status ticked %d times", count);
  return STEP_PASSED;
}
