/*
 * tiltpanctl_sim.c: the tiltpanctl of the test builds, which also runs the commands
 * against the module's own sources on the test kernel.
 *
 * tiltpanctl [--node NAME | --device PATH] COMMAND...
 * tiltpanctl --sim 'PARAMS' [--node NAME] [--realtime] [--plot FILE] COMMAND...
 *
 * With --sim the module is loaded with PARAMS inside this process and lives exactly as
 * long as the command, so one run takes the whole sequence of commands. Exit status:
 * 0 done, 1 failed, 2 bad usage.
 */
#include <string.h>

#include "tools/tiltpanctl/tiltpanctl.h"

static const char forms[] =
	"usage: tiltpanctl [--node x-motor|y-motor | --device PATH] COMMAND...\n"
	"       tiltpanctl --sim 'NAME=value ...' [--node NAME] [--realtime] [--plot FILE.svg] COMMAND...\n";

int main(int argc, char **argv)
{
	const char *sim_params = NULL, *node = "x-motor", *path = NULL, *plot = NULL;
	struct device dev;
	int realtime = 0, status, i;

	for (i = 1; i < argc && strncmp(argv[i], "--", 2) == 0; i++) {
		if (strcmp(argv[i], "--sim") == 0 && i + 1 < argc)
			sim_params = argv[++i];
		else if (strcmp(argv[i], "--node") == 0 && i + 1 < argc)
			node = argv[++i];
		else if (strcmp(argv[i], "--device") == 0 && i + 1 < argc)
			path = argv[++i];
		else if (strcmp(argv[i], "--plot") == 0 && i + 1 < argc)
			plot = argv[++i];
		else if (strcmp(argv[i], "--realtime") == 0)
			realtime = 1;
		else {
			print_usage(forms);
			return 2;
		}
	}
	if (i == argc || (plot && !sim_params)) {
		print_usage(forms);
		return 2;
	}

	if (!sim_params) {
		if (node_open(node, path, &dev))
			return 1;
		status = run_commands(&dev, argc - i, argv + i);
		node_close(&dev);
		return status;
	}
	if (sim_open(sim_params, node, realtime, plot, &dev))
		return 1;
	status = run_commands(&dev, argc - i, argv + i);
	if (sim_close(&dev, plot))
		status = 1;
	return status;
}
