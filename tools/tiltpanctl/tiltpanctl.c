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
#include <stdlib.h>
#include <string.h>

#include "tools/tiltpanctl/tiltpanctl.h"

static const char forms[] =
    "usage: tiltpanctl [--node x-motor|y-motor | --device PATH] COMMAND...\n"
    "       tiltpanctl help | --help | --version\n";

int main(int argc, char **argv) {
  const char *node = "x-motor", *path = NULL;
  struct command *commands;
  struct device dev;
  int status, i;

  for (i = 1; i < argc && strncmp(argv[i], "--", 2) == 0; i++) {
    if (answer_help(argv[i], 0, forms)) return 0;
    if (strcmp(argv[i], "--sim") == 0) {
      fprintf(stderr,
              "tiltpanctl: --sim: this tiltpanctl drives the device nodes only; "
              "the simulator comes with the tiltpanctl of a test build\n");
      return STATUS_USAGE;
    }
    if ((strcmp(argv[i], "--node") == 0 || strcmp(argv[i], "--device") == 0) && i + 1 == argc)
      return usage_error(forms, "%s needs a value", argv[i]);
    if (strcmp(argv[i], "--node") == 0)
      node = argv[++i];
    else if (strcmp(argv[i], "--device") == 0)
      path = argv[++i];
    else
      return usage_error(forms, "unknown option '%s'", argv[i]);
  }
  commands = read_commands(argc - i, argv + i, forms, &status);
  if (commands == NULL) return status;
  if (node_open(node, path, &dev)) {
    free(commands);
    return STATUS_FAILED;
  }
  status = run_commands(&dev, argc - i, commands);
  node_close(&dev);
  free(commands);
  return status;
}
