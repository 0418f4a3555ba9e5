/*
 * tiltpanctl_sim.c: the tiltpanctl of the test builds, which also runs the commands
 * against the module's own sources on the test kernel.
 *
 * tiltpanctl [--node NAME | --device PATH] COMMAND...
 * tiltpanctl --sim 'PARAMS' [--node NAME] [--realtime] [--plot FILE.svg] [--csv FILE]
 *            [--timer-resolution NS] COMMAND...
 *
 * With --sim the module is loaded with PARAMS inside this process and lives exactly as
 * long as the command, so one run takes the whole sequence of commands; the kernel's
 * log goes to stderr, the commands' data to stdout. Exit status: 0 done, 1 failed,
 * 2 bad usage.
 */
#include <stdlib.h>
#include <string.h>

#include "tools/tiltpanctl/tiltpanctl.h"

static const char forms[] =
    "usage: tiltpanctl [--node x-motor|y-motor | --device PATH] COMMAND...\n"
    "       tiltpanctl --sim 'NAME=value ...' [--node NAME] [--realtime] [--plot FILE.svg]\n"
    "                  [--csv FILE] [--timer-resolution NS] COMMAND...\n"
    "       tiltpanctl help | --help | --version\n";

int main(int argc, char **argv) {
  static const char *const valued[] = {"--sim",  "--node", "--device",
                                       "--plot", "--csv",  "--timer-resolution"};
  const char *values[6] = {NULL, "x-motor", NULL, NULL, NULL, NULL};
  struct sim_options sim = {0};
  struct command *commands;
  struct device dev;
  int status, i;

  for (i = 1; i < argc && strncmp(argv[i], "--", 2) == 0; i++) {
    size_t k = 0;

    if (answer_help(argv[i], 0, forms)) return 0;
    if (strcmp(argv[i], "--realtime") == 0) {
      sim.realtime = 1;
      continue;
    }
    while (k < 6 && strcmp(argv[i], valued[k]) != 0) k++;
    if (k == 6) return usage_error(forms, "unknown option '%s'", argv[i]);
    if (i + 1 == argc) return usage_error(forms, "%s needs a value", argv[i]);
    values[k] = argv[++i];
  }
  sim.params = values[0];
  sim.plot = values[3];
  sim.csv = values[4];
  if (values[5]) {
    char *end;
    unsigned long ns = strtoul(values[5], &end, 10);

    if (*values[5] < '1' || *values[5] > '9' || *end || ns > 1000000000)
      return usage_error(forms, "--timer-resolution takes 1 to 1000000000 ns, not '%s'", values[5]);
    sim.timer_resolution = (unsigned)ns;
  }
  if (!sim.params && (sim.plot || sim.csv || sim.realtime || sim.timer_resolution))
    return usage_error(forms, "%s works with --sim only",
                       sim.plot       ? "--plot"
                       : sim.csv      ? "--csv"
                       : sim.realtime ? "--realtime"
                                      : "--timer-resolution");
  if (sim.params && values[2])
    return usage_error(forms, "--device drives a real node: it does not go with --sim");
  commands = read_commands(argc - i, argv + i, forms, &status);
  if (commands == NULL) return status;

  if (!sim.params) {
    if (node_open(values[1], values[2], &dev)) {
      free(commands);
      return STATUS_FAILED;
    }
    status = run_commands(&dev, argc - i, commands);
    node_close(&dev);
  } else if (sim_open(&sim, values[1], &dev) == 0) {
    status = run_commands(&dev, argc - i, commands);
    if (sim_close(&dev, &sim)) status = STATUS_FAILED;
  } else {
    status = STATUS_FAILED;
  }
  free(commands);
  return status;
}
