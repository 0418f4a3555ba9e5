/*
 * head_step.c: the pan/tilt head on tiltpan's user-space platform, in real time.
 *
 * The library and the motor module share nothing, so the head runs in another process:
 * tiltpanctl --sim loads the module's own sources on the test kernel with the head's
 * parameters, and takes its commands in order on one open "x-motor" node. One run
 * calibrates against the lower end stop, then patrols a few presets with absolute moves;
 * while a move runs, the command list asks for the state every POLL_MS, and each leg ends
 * with a waiting move to the same target, so the arrival is certain whatever the timing.
 * The state lines come back in the order the commands were given, so the k-th one belongs
 * to the k-th state command of the plan. The moves ask no speed, so they run at the
 * model's top rate whatever MAX_SPEED says; the rate they really reached is read back
 * from the step table tiltpanctl writes beside its plot.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "camera_sim.h"

extern char **environ;

/* A 24BYJ48-64 (4096 half-steps a turn, direct drive) over 180 degrees of pan. */
#define HEAD_PARAMS                                                               \
  "CONFIG_X_MOTOR_MODEL=24BYJ48_64 CONFIG_X_MOTOR_CONSTRUCT_MASTER_TEETH=1 "      \
  "CONFIG_X_MOTOR_CONSTRUCT_SLAVE_TEETH=1 CONFIG_X_MOTOR_PHY_START_ANGLE=-5 "     \
  "CONFIG_X_MOTOR_START_ANGLE=0 CONFIG_X_MOTOR_END_ANGLE=180 "                    \
  "CONFIG_X_MOTOR_PHY_END_ANGLE=185 CONFIG_X_MOTOR_MAX_SPEED=800 "                \
  "CONFIG_X_MOTOR_DIRECTION=1 CONFIG_X_MOTOR_GPIO_A=10 CONFIG_X_MOTOR_GPIO_B=11 " \
  "CONFIG_X_MOTOR_GPIO_C=12 CONFIG_X_MOTOR_GPIO_D=13 CONFIG_Y_MOTOR_SUPPORT=0"

enum {
  HALF_STEPS_PER_TURN = 4096,
  SPAN_DEGREES = 180,
  POLL_MS = 250,
  STEPS_PER_POLL = 250, /* the model's top rate is 1000 steps a second */
  MAX_WORDS = 8,
  MAX_COMMANDS = 64
};

struct preset {
  const char *name;
  int degrees;
};

static const struct preset patrol[] = {
    {"gate", 30}, {"driveway", 120}, {"garden", 75}, {"home", 0}};
enum { PRESETS = sizeof patrol / sizeof patrol[0] };

/* What a state line of the plan stands for. */
enum moment { CALIBRATED, MOVING, ARRIVED };
struct expected_state {
  enum moment moment;
  int preset;
};

struct plan {
  char commands[MAX_COMMANDS][40];
  int command_count;
  int too_long; /* a command did not fit */
  struct expected_state states[MAX_COMMANDS];
  int state_count;
};

struct info {
  int seen, angle_span, max_speed, max_steps, phy_min_steps, phy_max_steps, step0_angle;
};

static int steps_for(int degrees) { return degrees * HALF_STEPS_PER_TURN / 360; }

static void add_command(struct plan *plan, const char *text) {
  if (plan->command_count == MAX_COMMANDS) {
    plan->too_long = 1;
    return;
  }
  snprintf(plan->commands[plan->command_count++], sizeof plan->commands[0], "%s", text);
}

static void add_state(struct plan *plan, enum moment moment, int preset) {
  add_command(plan, "state");
  if (plan->too_long) return;
  plan->states[plan->state_count].moment = moment;
  plan->states[plan->state_count++].preset = preset;
}

static void make_plan(struct plan *plan) {
  char text[40];
  int at = 0; /* where the head stands when its leg begins: near the lower stop */
  plan->command_count = plan->state_count = plan->too_long = 0;
  add_command(plan, "info");
  add_command(plan, "calib stay -1 --wait");
  add_state(plan, CALIBRATED, -1);
  for (int i = 0; i < PRESETS; ++i) {
    int target = steps_for(patrol[i].degrees);
    snprintf(text, sizeof text, "move abs %d", target);
    add_command(plan, text);
    for (int poll = abs(target - at) / STEPS_PER_POLL; poll > 0; --poll) {
      snprintf(text, sizeof text, "sleep %d", POLL_MS);
      add_command(plan, text);
      add_state(plan, MOVING, i);
    }
    snprintf(text, sizeof text, "move abs %d --wait", target);
    add_command(plan, text);
    add_state(plan, ARRIVED, i);
    at = target;
  }
}

/* Starts words... --sim PARAMS --realtime --plot SVG --csv TABLE commands..., output
 * on *out. */
static enum outcome start_tool(const struct options *options, const struct plan *plan,
                               const char *plot, const char *table, pid_t *pid, FILE **out,
                               struct summary_line *line) {
  char *argv[MAX_WORDS + 8 + MAX_COMMANDS + 1];
  char words[PATH_MAX];
  char *save = NULL;
  int argc = 0, pipe_ends[2];

  snprintf(words, sizeof words, "%s", options->tiltpanctl);
  for (char *word = strtok_r(words, " \t", &save); word && argc < MAX_WORDS;
       word = strtok_r(NULL, " \t", &save))
    argv[argc++] = word;
  if (argc == 0) return step_failed(line, "no tiltpanctl command given");
  argv[argc++] = "--sim";
  argv[argc++] = HEAD_PARAMS;
  argv[argc++] = "--realtime";
  argv[argc++] = "--plot";
  argv[argc++] = (char *)plot;
  argv[argc++] = "--csv";
  argv[argc++] = (char *)table;
  for (int i = 0; i < plan->command_count; ++i) argv[argc++] = (char *)plan->commands[i];
  argv[argc] = NULL;

  if (pipe2(pipe_ends, O_CLOEXEC) != 0)
    return step_failed(line, "no pipe for tiltpanctl: %s", strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDERR_FILENO);
  fflush(stdout);
  int error = posix_spawnp(pid, argv[0], &actions, NULL, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_ends[1]);
  if (error != 0) {
    close(pipe_ends[0]);
    return step_failed(line, "cannot run %s: %s", argv[0], strerror(error));
  }
  *out = fdopen(pipe_ends[0], "r");
  if (!*out) {
    close(pipe_ends[0]);
    waitpid(*pid, NULL, 0);
    return step_failed(line, "cannot read tiltpanctl's output: %s", strerror(errno));
  }
  return STEP_PASSED;
}

/* What tiltpanctl reported, read from its output. */
struct report {
  struct info info;
  int states_seen;
  int wrong;       /* the index of the first state in the wrong place, or -1 */
  int wrong_steps; /* where that state was */
};

static double degrees_of(const struct info *info, int steps) {
  return info->step0_angle + (double)steps * info->angle_span / info->max_steps;
}

/* A rate in steps a second as degrees a second. */
static double degrees_per_second(const struct info *info, int steps_per_second) {
  return (double)steps_per_second * info->angle_span / info->max_steps;
}

/* Prints one state line of the plan and notes it if the head is not where it must be. */
static void show_state(const struct plan *plan, struct report *report, int steps, int rotating) {
  int index = report->states_seen++;
  const struct expected_state *expected = &plan->states[index];
  const struct info *info = &report->info;
  double at = run_seconds(), degrees = degrees_of(info, steps);
  int wanted;
  if (expected->moment == CALIBRATED) {
    printf("  %5.2f s  calibrated: step %d (%.1f deg), the lower end stop\n", at, steps, degrees);
    wanted = info->phy_min_steps;
  } else {
    const struct preset *preset = &patrol[expected->preset];
    if (expected->moment == MOVING)
      printf("  %5.2f s  step %5d (%5.1f deg)  %s %s\n", at, steps, degrees,
             rotating ? "moving to" : "reached", preset->name);
    else
      printf("  %5.2f s  step %5d (%5.1f deg)  at %s (%d deg)\n", at, steps, degrees, preset->name,
             preset->degrees);
    wanted = expected->moment == ARRIVED ? steps_for(preset->degrees) : steps;
  }
  if (steps != wanted && report->wrong < 0) {
    report->wrong = index;
    report->wrong_steps = steps;
  }
}

static void follow_output(FILE *out, const struct plan *plan, struct report *report) {
  struct info *info = &report->info;
  char *text = NULL;
  size_t size = 0;
  while (getline(&text, &size, out) > 0) {
    int steps, speed, rotating, calibrating, direction;
    if (sscanf(text,
               "angle_span:%d max_speed:%d max_steps:%d phy_min_steps:%d phy_max_steps:%d "
               "step0_angle:%d",
               &info->angle_span, &info->max_speed, &info->max_steps, &info->phy_min_steps,
               &info->phy_max_steps, &info->step0_angle) == 6 &&
        info->max_steps > 0) {
      info->seen = 1;
      printf(
          "  head: %d degrees of pan in %d steps, end stops at steps %d and %d, "
          "MAX_SPEED %d (%.1f deg/s; moves without a speed run at the model's top rate)\n",
          info->angle_span, info->max_steps, info->phy_min_steps, info->phy_max_steps,
          info->max_speed, info->max_speed / 10.0);
      printf("  calibrating against the lower end stop, in real time ...\n");
    } else if (info->seen && report->states_seen < plan->state_count &&
               sscanf(text, "steps:%d speed:%d is_rotating:%d is_calibrating:%d direction:%d",
                      &steps, &speed, &rotating, &calibrating, &direction) == 5) {
      show_state(plan, report, steps, rotating);
    } else {
      printf("  %s", text); /* the kernel's log and tiltpanctl's own messages */
    }
  }
  free(text);
}

/* The highest step rate in tiltpanctl's step table (its fifth column), or -1. */
static int highest_rate(const char *path) {
  char text[128];
  int highest = -1, rate;
  FILE *file = fopen(path, "r");
  if (file == NULL) return -1;
  while (fgets(text, sizeof text, file))
    if (sscanf(text, "%*d,%*d,%*f,%*d,%d,", &rate) == 1 && rate > highest) highest = rate;
  fclose(file);
  return highest;
}

static int is_svg(const char *path) {
  char head[256] = "";
  FILE *file = fopen(path, "r");
  if (file == NULL) return 0;
  size_t got = fread(head, 1, sizeof head - 1, file);
  fclose(file);
  head[got] = '\0';
  return strstr(head, "<svg") != NULL;
}

/* Judges a finished run of the tool. */
static enum outcome judge(const struct plan *plan, const struct report *report, int status,
                          const char *plot, struct summary_line *line) {
  const struct info *info = &report->info;
  if (WIFSIGNALED(status))
    return step_failed(line, "tiltpanctl was killed by signal %d", WTERMSIG(status));
  if (WEXITSTATUS(status) != 0)
    return step_failed(line, "tiltpanctl ended with status %d", WEXITSTATUS(status));
  if (!info->seen) return step_failed(line, "tiltpanctl printed no head information");
  if (info->max_steps != steps_for(SPAN_DEGREES))
    return step_failed(line, "the head has %d steps for %d degrees, not %d", info->max_steps,
                       SPAN_DEGREES, steps_for(SPAN_DEGREES));
  if (report->wrong >= 0 && plan->states[report->wrong].moment == CALIBRATED)
    return step_failed(line, "calibration ended at step %d, not at the stop %d",
                       report->wrong_steps, info->phy_min_steps);
  if (report->wrong >= 0) {
    const struct preset *preset = &patrol[plan->states[report->wrong].preset];
    return step_failed(line, "the head stopped at step %d, not at %s (step %d)",
                       report->wrong_steps, preset->name, steps_for(preset->degrees));
  }
  if (report->states_seen != plan->state_count)
    return step_failed(line, "tiltpanctl reported %d states of %d", report->states_seen,
                       plan->state_count);
  if (!is_svg(plot)) return step_failed(line, "no step-frequency plot in %s", plot);
  return STEP_PASSED;
}

enum outcome run_head_step(const struct options *options, struct summary_line *line) {
  static struct plan plan;
  struct report report = {.wrong = -1};
  char plot[PATH_MAX], table[PATH_MAX], shown[PATH_MAX];
  FILE *out;
  pid_t pid;
  int status, rate;

  make_plan(&plan);
  if (plan.too_long)
    return step_failed(line, "the patrol needs more than %d commands", MAX_COMMANDS);
  if (mkdir(options->out_dir, 0755) != 0 && errno != EEXIST)
    return step_failed(line, "cannot make %s: %s", options->out_dir, strerror(errno));
  snprintf(plot, sizeof plot, "%s/pan-profile.svg", options->out_dir);
  snprintf(table, sizeof table, "%s/pan-profile.csv", options->out_dir);
  remove(plot);
  remove(table);
  printf("  tiltpanctl --sim (the module's own sources on the test kernel), real-time clock\n");
  double began = run_seconds();
  if (start_tool(options, &plan, plot, table, &pid, &out, line) != STEP_PASSED) return STEP_FAILED;
  follow_output(out, &plan, &report);
  fclose(out);
  if (waitpid(pid, &status, 0) != pid) return step_failed(line, "lost tiltpanctl");
  double took = run_seconds() - began;
  if (judge(&plan, &report, status, plot, line) != STEP_PASSED) return STEP_FAILED;
  rate = highest_rate(table);
  if (rate <= 0) return step_failed(line, "no step rates in %s", table);
  printf("  the moves ran at up to %d steps/s (%.1f deg/s)\n", rate,
         degrees_per_second(&report.info, rate));
  if (!realpath(plot, shown)) snprintf(shown, sizeof shown, "%s", plot);
  printf("  step-frequency profile: %s (table: %s)\n", shown, table);
  summarise(line,
            "calibrated, %d presets reached in %.1f s at up to %d steps/s (%.1f deg/s); plot %s",
            PRESETS, took, rate, degrees_per_second(&report.info, rate), plot);
  return STEP_PASSED;
}
