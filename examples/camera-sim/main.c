/*
 * main.c: camera-sim, a demo camera that runs every part of libvexo and the pan/tilt
 * head's simulator on this machine, with no hardware, and ends with a summary table.
 *
 *   camera-sim [--out DIR] [--tiltpanctl COMMAND]
 *
 * The steps run one after another on the main thread while the event loop ticks on its
 * own; each prints what it does as it goes. The exit status is 0 when no step failed
 * (a step that cannot run here says so and counts as skipped), 1 otherwise, 2 for bad
 * arguments.
 */
#define _DEFAULT_SOURCE
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "camera_sim.h"

static const struct {
  const char *title;
  enum outcome (*run)(const struct options *options, struct summary_line *line);
} steps[] = {
    {"event loop", run_loop_step},          {"DNS lookup", run_dns_step},
    {"ring buffer", run_stream_step},       {"pan/tilt head", run_head_step},
    {"on-screen title", run_title_step},    {"audio tone", run_tone_step},
    {"arming schedule", run_schedule_step}, {"detection region", run_region_step},
};
enum { STEPS = sizeof steps / sizeof steps[0] };

static const char *const outcome_words[] = {"passed", "FAILED", "skipped"};

static void usage(FILE *to) {
  fprintf(to,
          "usage: camera-sim [--out DIR] [--tiltpanctl COMMAND]\n"
          "  --out DIR             where to write the motor's step-frequency plot (default .)\n"
          "  --tiltpanctl COMMAND  how to run tiltpanctl, words separated by blanks\n"
          "                        (default %s)\n",
          CAMERA_SIM_TILTPANCTL);
}

static int parse_options(int argc, char **argv, struct options *options) {
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--out") == 0 && i + 1 < argc)
      options->out_dir = argv[++i];
    else if (strcmp(argv[i], "--tiltpanctl") == 0 && i + 1 < argc)
      options->tiltpanctl = argv[++i];
    else
      return -1;
  }
  return 0;
}

static void print_summary(const struct summary_line *lines, const enum outcome *outcomes) {
  int passed = 0, failed = 0, skipped = 0;
  printf("\n== summary\n");
  printf("  %-17s %-8s %s\n", "step", "result", "what it showed");
  for (int i = 0; i < STEPS; ++i) {
    printf("  %-17s %-8s %s\n", lines[i].title, outcome_words[outcomes[i]], lines[i].text);
    passed += outcomes[i] == STEP_PASSED;
    failed += outcomes[i] == STEP_FAILED;
    skipped += outcomes[i] == STEP_SKIPPED;
  }
  printf("camera-sim: %d of %d steps passed", passed, STEPS);
  if (skipped) printf(", %d skipped", skipped);
  if (failed) printf(", %d FAILED", failed);
  printf(" in %.1f s\n", run_seconds());
}

int main(int argc, char **argv) {
  struct options options = {".", CAMERA_SIM_TILTPANCTL};
  struct summary_line lines[STEPS];
  enum outcome outcomes[STEPS];
  char wake_socket[64];

  if (argc == 2 && strcmp(argv[1], "--help") == 0) {
    usage(stdout);
    return 0;
  }
  if (parse_options(argc, argv, &options) != 0) {
    usage(stderr);
    return 2;
  }
  /* Whole lines, even into a pipe: the loop thread prints between the steps' lines. */
  setvbuf(stdout, NULL, _IOLBF, 0);
  run_seconds();
  printf("camera-sim: a network camera with a pan/tilt head, simulated on this machine\n");

  for (int i = 0; i < STEPS; ++i) {
    lines[i].title = steps[i].title;
    lines[i].text[0] = '\0';
    begin_step(i + 1, steps[i].title);
    outcomes[i] = steps[i].run(&options, &lines[i]);
  }
  if (outcomes[0] == STEP_PASSED) outcomes[0] = finish_loop_step(&lines[0]);
  print_summary(lines, outcomes);

  /* The loop lives as long as the process and leaves its wake-up socket's file. */
  snprintf(wake_socket, sizeof wake_socket, "/tmp/inet_triger_%d", (int)getpid());
  unlink(wake_socket);
  for (int i = 0; i < STEPS; ++i)
    if (outcomes[i] == STEP_FAILED) return 1;
  return 0;
}
