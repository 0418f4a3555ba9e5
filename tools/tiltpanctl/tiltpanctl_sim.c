/*
 * tiltpanctl_sim.c: the tiltpanctl of the test builds, which also runs the commands
 * against the module's own sources on the test kernel.
 *
 * tiltpanctl [--node NAME | --device PATH] COMMAND...
 * tiltpanctl --sim 'PARAMS' [--node NAME] [--realtime] [--plot FILE.svg] [--csv FILE]
 *            [--hold-gpio LINE]... [--timer-resolution NS] COMMAND...
 *
 * With --sim the module is loaded with PARAMS inside this process and lives exactly as
 * long as the command, so one run takes the whole sequence of commands (--hold-gpio gives
 * a line to another driver of the test kernel first, so that moves find it busy); the kernel's
 * log goes to stderr, the commands' data to stdout. Exit status: 0 done, 1 failed,
 * 2 bad usage.
 */
#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "tools/tiltpanctl/tiltpanctl.h"

static const char forms[] =
    "usage: tiltpanctl [--node x-motor|y-motor | --device PATH] COMMAND...\n"
    "       tiltpanctl --sim 'NAME=value ...' [--node NAME] [--realtime] [--plot FILE.svg]\n"
    "                  [--csv FILE] [--hold-gpio LINE]... [--timer-resolution NS] COMMAND...\n"
    "       tiltpanctl help | -h | --help | --version\n";

/* A GPIO line number, 0 to 1023. */
static int read_line(const char *text, unsigned int *line) {
  char *end;
  long value;

  if (text[0] < '0' || text[0] > '9') return -1;
  value = strtol(text, &end, 10);
  if (*end != '\0' || value > 1023) return -1;
  *line = (unsigned int)value;
  return 0;
}

/* A timer resolution, 1 to 1000000000 ns. */
static int read_resolution(const char *text, unsigned int *ns) {
  char *end;
  unsigned long value;

  if (text[0] < '1' || text[0] > '9') return -1;
  value = strtoul(text, &end, 10);
  if (*end != '\0' || value > 1000000000) return -1;
  *ns = (unsigned int)value;
  return 0;
}

/* The folder of @path (".", without one) and its last name. */
static int split_path(const char *path, char *folder, size_t size, const char **name) {
  const char *slash = strrchr(path, '/');

  *name = slash ? slash + 1 : path;
  if (slash == NULL) return snprintf(folder, size, ".") >= (int)size;
  return snprintf(folder, size, "%.*s", slash == path ? 1 : (int)(slash - path), path) >= (int)size;
}

/* 1 when the two paths name one file, whether it exists yet or not. */
static int same_file(const char *a, const char *b) {
  struct stat first, second;
  char folder_a[4096], folder_b[4096];
  const char *name_a, *name_b;

  if (strcmp(a, b) == 0) return 1;
  if (stat(a, &first) == 0 && stat(b, &second) == 0)
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
  if (split_path(a, folder_a, sizeof folder_a, &name_a) ||
      split_path(b, folder_b, sizeof folder_b, &name_b))
    return 0;
  return strcmp(name_a, name_b) == 0 && stat(folder_a, &first) == 0 &&
         stat(folder_b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

int main(int argc, char **argv) {
  static const struct option options[] = {
      {"sim", required_argument, NULL, 's'},
      {"node", required_argument, NULL, 'n'},
      {"device", required_argument, NULL, 'd'},
      {"plot", required_argument, NULL, 'p'},
      {"csv", required_argument, NULL, 'c'},
      {"realtime", no_argument, NULL, 'r'},
      {"hold-gpio", required_argument, NULL, 'g'},
      {"help", no_argument, NULL, 'h'},
      {"version", no_argument, NULL, 'V'},
      {"timer-resolution", required_argument, NULL, 't'},
      {NULL, 0, NULL, 0},
  };
  const char *node = "x-motor", *path = NULL;
  struct sim_options sim = {0};
  struct command *commands;
  struct device dev;
  int status, option;

  opterr = 0;
  while ((option = getopt_long(argc, argv, "+:h", options, NULL)) != -1) {
    switch (option) {
      case 'h':
        print_help(forms);
        return finish_output(0);
      case 'V':
        print_version();
        return finish_output(0);
      case 's':
        sim.params = optarg;
        break;
      case 'n':
        node = optarg;
        break;
      case 'd':
        path = optarg;
        break;
      case 'p':
        sim.plot = optarg;
        break;
      case 'c':
        sim.csv = optarg;
        break;
      case 'r':
        sim.realtime = 1;
        break;
      case 'g':
        if (sim.held_count == SIM_HELD_LINES || read_line(optarg, &sim.held[sim.held_count]))
          return usage_error(forms, "--hold-gpio takes a line from 0 to 1023, not '%s'", optarg);
        sim.held_count++;
        break;
      case 't':
        if (read_resolution(optarg, &sim.timer_resolution))
          return usage_error(forms, "--timer-resolution takes 1 to 1000000000 ns, not '%s'",
                             optarg);
        break;
      default:
        return option_error(forms, argv, option);
    }
  }
  if (!sim.params &&
      (sim.plot || sim.csv || sim.realtime || sim.held_count || sim.timer_resolution))
    return usage_error(forms, "%s works with --sim only",
                       sim.plot         ? "--plot"
                       : sim.csv        ? "--csv"
                       : sim.realtime   ? "--realtime"
                       : sim.held_count ? "--hold-gpio"
                                        : "--timer-resolution");
  if (sim.params && path)
    return usage_error(forms, "--device drives a real node: it does not go with --sim");
  if (sim.plot && sim.csv && same_file(sim.plot, sim.csv))
    return usage_error(forms, "--plot and --csv name the same file");
  commands = read_commands(argc - optind, argv + optind, forms, &status);
  if (commands == NULL) return finish_output(status);

  if (!sim.params) {
    if (node_open(node, path, &dev)) {
      free(commands);
      return STATUS_FAILED;
    }
    status = run_commands(&dev, argc - optind, commands);
    node_close(&dev);
  } else if (sim_open(&sim, node, &dev) == 0) {
    status = run_commands(&dev, argc - optind, commands);
    if (sim_close(&dev, &sim)) status = STATUS_FAILED;
  } else {
    status = STATUS_FAILED;
  }
  free(commands);
  return finish_output(status);
}
