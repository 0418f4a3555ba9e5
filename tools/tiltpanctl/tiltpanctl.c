/*
 * tiltpanctl.c: the camera's tiltpanctl, which drives the module's device nodes.
 *
 * tiltpanctl [--node NAME | --device PATH] COMMAND...
 *
 * Each COMMAND is one argument ("move abs 2000 --wait"); all are checked, then they run
 * in order on one open descriptor, up to the first that fails. Exit status: 0 done,
 * 1 failed, 2 bad usage. The simulated module is not part of this program: it runs on
 * the test kernel, which only the test builds carry (their tiltpanctl takes --sim).
 */
#include <getopt.h>
#include <stdlib.h>
#include <string.h>

#include "tools/tiltpanctl/tiltpanctl.h"

static const char forms[] =
    "usage: tiltpanctl [--node x-motor|y-motor | --device PATH] COMMAND...\n"
    "       tiltpanctl help | -h | --help | --version\n";

int main(int argc, char **argv) {
  static const struct option options[] = {
      {"node", required_argument, NULL, 'n'}, {"device", required_argument, NULL, 'd'},
      {"sim", optional_argument, NULL, 's'},  {"help", no_argument, NULL, 'h'},
      {"version", no_argument, NULL, 'V'},    {NULL, 0, NULL, 0},
  };
  const char *node = "x-motor", *path = NULL;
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
      case 'n':
        node = optarg;
        break;
      case 'd':
        path = optarg;
        break;
      case 's':
        fprintf(stderr,
                "tiltpanctl: --sim: this tiltpanctl drives the device nodes only; "
                "the simulator comes with the tiltpanctl of a test build\n");
        return STATUS_USAGE;
      default:
        return option_error(forms, argv, option);
    }
  }
  commands = read_commands(argc - optind, argv + optind, forms, &status);
  if (commands == NULL) return finish_output(status);
  if (node_open(node, path, &dev)) {
    free(commands);
    return STATUS_FAILED;
  }
  status = run_commands(&dev, argc - optind, commands);
  node_close(&dev);
  free(commands);
  return finish_output(status);
}
