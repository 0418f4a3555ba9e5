/*
 * commands.c: the tiltpanctl commands, each a thin wrapper over one ioctl, with the
 * error numbers turned into plain words, and the run of one command per argument.
 */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "motor/uapi/tiltpan_ioctl.h"
#include "tools/tiltpanctl/tiltpanctl.h"

/* The kernel's "no such ioctl command"; user space usually sees ENOTTY instead. */
#define ERROR_NO_IOCTL_COMMAND 515

#define MAX_WORDS 16

static int split(char *text, char **words)
{
	int count = 0;
	char *save = NULL;

	for (char *word = strtok_r(text, " \t", &save); word && count < MAX_WORDS;
	     word = strtok_r(NULL, " \t", &save))
		words[count++] = word;
	return count;
}

static const char *explain(long err)
{
	switch (-err) {
	case EACCES: return "permission denied (the node opens read-only)";
	case EBUSY: return "busy (a calibration is running)";
	case EINVAL: return "invalid argument (target outside the range, limits reversed or direction 0)";
	case EFAULT: return "bad address";
	case ENOTTY: return "not a command of this device";
	case ERROR_NO_IOCTL_COMMAND: return "no such ioctl command";
	default: return strerror((int)-err);
	}
}

static int fail(const char *what, long err)
{
	fprintf(stderr, "tiltpanctl: %s: %s (error %ld)\n", what, explain(err), -err);
	return 1;
}

static int bad_usage(const char *what)
{
	fprintf(stderr, "tiltpanctl: %s: bad arguments (see tiltpanctl --help)\n", what);
	return 1;
}

static int number(const char *text, long min, long max, long *out)
{
	char *end;
	long value;

	if (!text)
		return -1;
	value = strtol(text, &end, 0);
	if (*text == '\0' || *end != '\0' || value < min || value > max)
		return -1;
	*out = value;
	return 0;
}

static int show_info(const struct device *dev)
{
	struct motor_info info;
	long err = device_ioctl(dev, MOTOR_IOC_GET_INFO, &info);

	if (err)
		return fail("info", err);
	printf("angle_span:%u max_speed:%u max_steps:%d phy_min_steps:%d phy_max_steps:%d step0_angle:%d forward_direction:%d\n",
	       info.angle_span, info.max_speed, info.max_steps, info.phy_min_steps,
	       info.phy_max_steps, info.step0_angle, info.forward_direction);
	return 0;
}

static int show_state(const struct device *dev)
{
	struct motor_state state;
	long err = device_ioctl(dev, MOTOR_IOC_GET_STATE, &state);

	if (err)
		return fail("state", err);
	printf("steps:%d speed:%d is_rotating:%d is_calibrating:%d direction:%d\n",
	       state.steps, state.speed, state.is_rotating, state.is_calibrating, state.direction);
	return 0;
}

static int show_run_time(const struct device *dev)
{
	struct motor_run_time run_time;
	long err = device_ioctl(dev, MOTOR_IOC_GET_RUN_TIME, &run_time);

	if (err)
		return fail("runtime", err);
	printf("run_time_ms:%llu\n", (unsigned long long)run_time.run_time_ms);
	return 0;
}

static int set_limit(const struct device *dev, int argc, char **argv)
{
	struct motor_limit limit;
	long lower, upper, err;

	memset(&limit, 0, sizeof(limit));
	if (argc != 3 || number(argv[1], -32768, 32767, &lower) ||
	    number(argv[2], -32768, 32767, &upper))
		return bad_usage("limit");
	limit.lower = (__s16)lower;
	limit.upper = (__s16)upper;
	err = device_ioctl(dev, MOTOR_IOC_SET_LIMIT, &limit);
	return err ? fail("limit", err) : 0;
}

static int action(const struct device *dev, const char *what, struct motor_action *act)
{
	long err = device_ioctl(dev, MOTOR_IOC_ACTION, act);

	return err ? fail(what, err) : 0;
}

/* Options after the positional words: --speed S, --wait, --phy, --no-clamp. */
static int options(int argc, char **argv, int first, struct motor_action *act, int moves)
{
	long speed;
	int i;

	for (i = first; i < argc; i++) {
		if (strcmp(argv[i], "--wait") == 0)
			act->flags |= MOTOR_FLAG_WAIT;
		else if (moves && strcmp(argv[i], "--phy") == 0)
			act->flags |= MOTOR_FLAG_PHY_RANGE;
		else if (moves && strcmp(argv[i], "--no-clamp") == 0)
			act->flags |= MOTOR_FLAG_NO_CLAMP;
		else if (moves && strcmp(argv[i], "--speed") == 0 && i + 1 < argc &&
			 number(argv[i + 1], 0, 65535, &speed) == 0)
			act->speed = (__u16)speed, i++;
		else
			return -1;
	}
	return 0;
}

static int move(const struct device *dev, int argc, char **argv)
{
	struct motor_action act;
	long value;

	memset(&act, 0, sizeof(act));
	if (argc < 3 || number(argv[2], -32768, 32767, &value))
		return bad_usage("move");
	if (strcmp(argv[1], "abs") == 0)
		act.type = MOTOR_ACTION_ABS_MOVE;
	else if (strcmp(argv[1], "rel") == 0)
		act.type = MOTOR_ACTION_REL_MOVE;
	else if (strcmp(argv[1], "end") == 0)
		act.type = MOTOR_ACTION_TO_END;
	else
		return bad_usage("move");
	act.value = (__s16)value;
	if (options(argc, argv, 3, &act, 1))
		return bad_usage("move");
	return action(dev, "move", &act);
}

static int calibrate(const struct device *dev, int argc, char **argv)
{
	struct motor_action act;
	long direction;

	memset(&act, 0, sizeof(act));
	if (argc < 3 || number(argv[2], -1, 1, &direction))
		return bad_usage("calib");
	if (strcmp(argv[1], "stay") == 0)
		act.type = MOTOR_ACTION_CALIB_STAY;
	else if (strcmp(argv[1], "opposite") == 0)
		act.type = MOTOR_ACTION_CALIB_OPPOSITE;
	else
		return bad_usage("calib");
	act.value = (__s16)direction;
	if (options(argc, argv, 3, &act, 0))
		return bad_usage("calib");
	return action(dev, "calib", &act);
}

int run_command(const struct device *dev, int argc, char **argv)
{
	const char *name = argv[0];
	long ms;

	if (strcmp(name, "info") == 0 && argc == 1)
		return show_info(dev);
	if (strcmp(name, "state") == 0 && argc == 1)
		return show_state(dev);
	if (strcmp(name, "runtime") == 0 && argc == 1)
		return show_run_time(dev);
	if (strcmp(name, "limit") == 0)
		return set_limit(dev, argc, argv);
	if (strcmp(name, "move") == 0)
		return move(dev, argc, argv);
	if (strcmp(name, "calib") == 0)
		return calibrate(dev, argc, argv);
	if (strcmp(name, "stop") == 0 && argc == 1) {
		struct motor_action act;

		memset(&act, 0, sizeof(act));
		act.type = MOTOR_ACTION_STOP;
		return action(dev, "stop", &act);
	}
	if (strcmp(name, "dump") == 0 && argc == 1) {
		long err = device_ioctl(dev, MOTOR_IOC_DUMP, NULL);

		if (err)
			return fail("dump", err);
		if (dev->ops->dump_note)
			printf("%s\n", dev->ops->dump_note);
		return 0;
	}
	if (strcmp(name, "sleep") == 0 && argc == 2 && number(argv[1], 0, 3600000, &ms) == 0) {
		dev->ops->sleep_ms(dev, (unsigned int)ms);
		return 0;
	}
	fprintf(stderr, "tiltpanctl: unknown command '%s'\n", name);
	return 1;
}

int run_commands(const struct device *dev, int argc, char **argv)
{
	int status = 0;
	int i;

	for (i = 0; i < argc && status == 0; i++) {
		char *copy = strdup(argv[i]);
		char *words[MAX_WORDS];
		int count;

		if (!copy) {
			fprintf(stderr, "tiltpanctl: out of memory\n");
			return 1;
		}
		count = split(copy, words);
		status = count ? run_command(dev, count, words) : 0;
		if (dev->ops->after_command)
			dev->ops->after_command(dev);
		free(copy);
	}
	return status;
}
