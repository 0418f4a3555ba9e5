/*
 * tiltpan_coarse_test.c: x-motor at its model's top rate (1000 steps/s, ramps off) on a
 * kernel booted with highres=off, whose timers expire only on its 4 ms tick: from the
 * step timer (one step per tick at most) and with CONFIG_MOTOR_PROCESS_STEPPING=1 from
 * process context.
 *
 * Each case times a constant-rate move from the fake chip's time stamps of the writes
 * to coil A's line (one per step), over TIMED_STEPS steps in the middle of the move,
 * once alone and once beside a CPU-bound process of its own, and prints the rates, the
 * CPU time the move took (every busy tick of the one CPU that the competitor did not
 * get) and the competitor's share of the move's wall time. Only floors are asserted: in
 * process context more than twice the tick-bound rate, and the competitor runs at all.
 */
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include "gpio_fake_lines.h"
#include "tiltpan_motors.h"
#include "vm_test.h"

#define STAMPS 4096 /* the fake chip's ring of time stamps */
#define MOVE_STEPS 2400
#define SKIPPED_STEPS 200 /* the line's request and the first steps are left out */
#define TIMED_STEPS 2000
#define TOP_RATE 1000 /* x-motor's 24BYJ48_64 */
#define STAMPS_PATH "/sys/kernel/debug/gpio_fake/first_line_stamps"

struct figures {
  double rate;        /* steps per second */
  long cpu_ms;        /* the move's, with everything else the kernel did meanwhile */
  long competitor_ms; /* CPU time the competitor got; -1 without one */
  long wall_ms;
};

/* Busy time of all CPUs from /proc/stat, in ms; -1 if unread. */
static long long busy_ms(void) {
  unsigned long long user, nice, system, idle, iowait, irq, softirq, steal;
  FILE *stat = fopen("/proc/stat", "r");
  int fields;

  if (stat == NULL) return -1;
  fields = fscanf(stat, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &user, &nice, &system, &idle,
                  &iowait, &irq, &softirq, &steal);
  fclose(stat);
  if (fields != 8) return -1;
  return (long long)(user + nice + system + irq + softirq + steal) * 1000 / sysconf(_SC_CLK_TCK);
}

static long long now_ms(void) {
  struct timespec now;

  clock_gettime(CLOCK_MONOTONIC, &now);
  return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

/* A CPU-bound child, running once this returns; its pid, or -1 after a failed check. */
static pid_t start_competitor(void) {
  int ready[2];
  char byte = 0;
  pid_t pid;

  if (!VM_CHECK(pipe(ready) == 0, "pipe: %s", strerror(errno))) return -1;
  pid = fork();
  if (pid == 0) {
    volatile unsigned long spins = 0;

    close(ready[0]);
    if (write(ready[1], &byte, 1) != 1) _exit(1);
    for (;;) spins++;
  }
  close(ready[1]);
  VM_CHECK(pid > 0 && read(ready[0], &byte, 1) == 1, "starting the competitor: %s",
           strerror(errno));
  close(ready[0]);
  return pid > 0 ? pid : -1;
}

/* Ends the child and returns the CPU time it got, in ms. */
static long stop_competitor(pid_t pid) {
  struct rusage usage;
  int status;

  kill(pid, SIGKILL);
  if (!VM_CHECK(wait4(pid, &status, 0, &usage) == pid, "waiting for the competitor: %s",
                strerror(errno)))
    return -1;
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000L +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

static bool first_line_writes(long *count) {
  return VM_CHECK(vm_read_long("/sys/kernel/debug/gpio_fake/first_line_writes", count),
                  "cannot read the fake chip's write count");
}

/* The rate of the TIMED_STEPS steps after the first SKIPPED_STEPS writes since `before`. */
static bool timed_rate(long before, double *rate) {
  static uint64_t stamps[STAMPS];
  int fd = open(STAMPS_PATH, O_RDONLY | O_CLOEXEC);
  ssize_t got = fd < 0 ? -1 : read(fd, stamps, sizeof(stamps));
  uint64_t first, last;

  if (fd >= 0) close(fd);
  if (!VM_CHECK(got == (ssize_t)sizeof(stamps), "reading %s: %s", STAMPS_PATH, strerror(errno)))
    return false;
  first = stamps[(before + SKIPPED_STEPS) % STAMPS];
  last = stamps[(before + SKIPPED_STEPS + TIMED_STEPS) % STAMPS];
  if (!VM_CHECK(last > first, "time stamps out of order: %llu then %llu", (unsigned long long)first,
                (unsigned long long)last))
    return false;
  *rate = TIMED_STEPS * 1e9 / (double)(last - first);
  return true;
}

/* One move of MOVE_STEPS at the top rate with ramps off, beside a competitor or alone. */
static bool measure(bool process, bool competitor, struct figures *out) {
  char extra[128];
  long before, after;
  long long busy, start;
  pid_t child = -1;
  int fd, result;
  bool ok = false;

  snprintf(extra, sizeof(extra), "CONFIG_X_MOTOR_ACC_AND_DEC_DISABLE=1%s",
           process ? " CONFIG_MOTOR_PROCESS_STEPPING=1" : "");
  result = gpio_fake_load();
  if (!VM_CHECK(result == 0, "loading gpio_fake: %s", strerror(-result))) return false;
  result = tiltpan_load_with(extra);
  if (!VM_CHECK(result == 0, "loading tiltpan with %s: %s", extra, strerror(-result))) {
    gpio_fake_unload();
    return false;
  }
  VM_LOG_EXPECT(LOG_WARNING, process ? "x-motor: timer resolution 4000000 ns is coarser than "
                                       "the shortest step period 1000000 ns; moves step from "
                                       "process context (CONFIG_MOTOR_PROCESS_STEPPING=1)"
                                     : "x-motor: timer resolution 4000000 ns is coarser than "
                                       "the shortest step period 1000000 ns; step periods are "
                                       "rounded to it (CONFIG_MOTOR_PROCESS_STEPPING=1 steps "
                                       "from process context)");
  VM_LOG_EXPECT(LOG_WARNING, "y-motor: timer resolution 4000000 ns is coarser");
  fd = tiltpan_open(TILTPAN_X);
  if (fd >= 0 && first_line_writes(&before)) {
    if (competitor) child = start_competitor();
    busy = busy_ms();
    start = now_ms();
    result = tiltpan_act(fd, MOTOR_ACTION_REL_MOVE, MOTOR_FLAG_WAIT | MOTOR_FLAG_NO_CLAMP, 0,
                         MOVE_STEPS);
    out->wall_ms = now_ms() - start;
    out->cpu_ms = busy_ms() - busy;
    out->competitor_ms = child > 0 ? stop_competitor(child) : -1;
    if (out->competitor_ms > 0) out->cpu_ms -= out->competitor_ms;
    ok = VM_CHECK(result == 0, "the move: %d", result) && first_line_writes(&after) &&
         VM_CHECK(after - before > MOVE_STEPS && after - before < STAMPS,
                  "%ld writes to coil A's line for %d steps", after - before, MOVE_STEPS) &&
         timed_rate(before, &out->rate);
  }
  if (fd >= 0) close(fd);
  tiltpan_unload();
  return ok;
}

static void run(bool process) {
  const long resolution = vm_timer_resolution();
  const double tick_rate = resolution > 0 ? 1e9 / resolution : 0;
  const char *mode = process ? "from process context" : "from the step timer";
  struct figures alone, shared;

  if (!VM_CHECK(resolution == 4000000, "timer resolution %ld ns: this suite needs highres=off",
                resolution))
    return;
  if (!measure(process, false, &alone) || !measure(process, true, &shared)) return;
  printf(
      "vm: measured %s: %.0f steps/s of the model's %d (%.0f%%; one per tick: %.0f), "
      "CPU %ld ms of %ld ms\n",
      mode, alone.rate, TOP_RATE, 100 * alone.rate / TOP_RATE, tick_rate, alone.cpu_ms,
      alone.wall_ms);
  printf(
      "vm: measured %s beside a CPU-bound process: %.0f steps/s, move CPU %ld ms of %ld ms, "
      "competitor %ld ms (%.0f%%)\n",
      mode, shared.rate, shared.cpu_ms, shared.wall_ms, shared.competitor_ms,
      shared.wall_ms > 0 ? 100.0 * shared.competitor_ms / shared.wall_ms : 0.0);
  if (process)
    VM_CHECK(alone.rate > 2 * tick_rate, "%.0f steps/s from process context, %.0f per tick",
             alone.rate, tick_rate);
  VM_CHECK(shared.competitor_ms > 0, "the competitor got no CPU beside a move %s", mode);
}

static void steps_once_per_tick_from_the_timer(void) { run(false); }

static void steps_at_the_models_rate_from_process_context(void) { run(true); }

VM_SUITE(tiltpan_coarse_suite, "TiltpanCoarse",
         {"StepsOncePerTickFromTheTimer", steps_once_per_tick_from_the_timer},
         {"StepsAtTheModelsRateFromProcessContext", steps_at_the_models_rate_from_process_context});
