/*
 * tiltpanctl.c: the camera's tiltpanctl, which drives the module's device nodes.
 *
 * tiltpanctl [--node NAME | --device PATH] COMMAND...
 *
 * Each COMMAND is one argument ("move abs 2000 --wait"); they run in order on one open
 * descriptor, up to the first that fails. Exit status: 0 done, 1 failed, 2 bad usage.
 * The simulated module is not part of this program: it runs on the test kernel, which
 * only the test builds carry (their tiltpanctl takes --sim).
 */
#include <string.h>

#include "tools/tiltpanctl/tiltpanctl.h"

static const char forms[] = "usage: tiltpanctl [--node x-motor|y-motor | --device PATH] COMMAND...\n";

int main(int argc, char **argv)
{
	const char *node = "x-motor", *path = NULL;
	struct device dev;
	int status, i;

	for (i = 1; i < argc && strncmp(argv[i], "--", 2) == 0; i++) {
		if (strcmp(argv[i], "--node") == 0 && i + 1 < argc) {
			node = argv[++i];
		} else if (strcmp(argv[i], "--device") == 0 && i + 1 < argc) {
			path = argv[++i];
		} else if (strcmp(argv[i], "--sim") == 0) {
			fprintf(stderr, "tiltpanctl: --sim: this tiltpanctl drives the device nodes only; "
				"the simulator comes with the tiltpanctl of a test build\n");
			return 2;
		} else {
			print_usage(forms);
			return 2;
		}
	}
	if (i == argc) {
		print_usage(forms);
		return 2;
	}
	if (node_open(node, path, &dev))
		return 1;
	status = run_commands(&dev, argc - i, argv + i);
	node_close(&dev);
	return status;
}
