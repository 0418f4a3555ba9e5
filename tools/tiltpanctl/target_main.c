/*
 * target_main.c: tiltpanctl as the camera (and the test VMs) run it: real device
 * nodes only, a static program that needs nothing but the C library.
 *
 * tiltpanctl [--node NAME | --device PATH] COMMAND...
 *
 * Each COMMAND is one argument ("move abs 2000 --wait"); they run in order on one open
 * descriptor, and the first that fails ends the run with status 1.
 */
#include <string.h>

#include "tools/tiltpanctl/tiltpanctl.h"

static void usage(void)
{
	fprintf(stderr,
		"usage: tiltpanctl [--node x-motor|y-motor | --device PATH] COMMAND...\n"
		"commands (each one argument):\n"
		"  info | state | runtime | dump | stop\n"
		"  limit LO HI\n"
		"  move abs POS|rel STEPS|end DIR [--speed S] [--wait] [--phy] [--no-clamp]\n"
		"  calib stay|opposite 1|-1 [--wait]\n"
		"  sleep MS\n");
}

int main(int argc, char **argv)
{
	const char *node = "x-motor", *path = NULL;
	struct device dev;
	int status, i;

	for (i = 1; i < argc && strncmp(argv[i], "--", 2) == 0; i++) {
		if (strcmp(argv[i], "--node") == 0 && i + 1 < argc)
			node = argv[++i];
		else if (strcmp(argv[i], "--device") == 0 && i + 1 < argc)
			path = argv[++i];
		else {
			usage();
			return 2;
		}
	}
	if (i == argc) {
		usage();
		return 2;
	}
	if (node_open(node, path, &dev))
		return 1;
	status = run_commands(&dev, argc - i, argv + i);
	node_close(&dev);
	return status;
}
