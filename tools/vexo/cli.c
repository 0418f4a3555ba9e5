/*
 * tools/vexo/cli.c: help, error reports, option and number parsing, and input helpers
 * shared by the subcommands.
 */
#include "tools/vexo/cli.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

void cli_print_help(const struct command *cmd, FILE *out)
{
	fputs(cmd->help, out);
}

int cli_wants_help(int argc, char **argv)
{
	for (int i = 0; i < argc; ++i) {
		if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0)
			return 1;
	}
	return 0;
}

/* "vexo CMD: message" on standard error. */
static void print_error(const struct command *cmd, const char *format, va_list args)
{
	fprintf(stderr, "vexo %s: ", cmd->name);
	vfprintf(stderr, format, args);
	fputs("\n", stderr);
}

int cli_usage(const struct command *cmd, const char *format, ...)
{
	va_list args;

	va_start(args, format);
	print_error(cmd, format, args);
	va_end(args);
	cli_print_help(cmd, stderr);
	return CLI_USAGE;
}

int cli_fail(const struct command *cmd, const char *format, ...)
{
	va_list args;

	va_start(args, format);
	print_error(cmd, format, args);
	va_end(args);
	return CLI_FAILED;
}

int cli_option(int argc, char **argv, int *at, const char *name, const char **value)
{
	const char *arg = argv[*at];
	const size_t length = strlen(name);

	if (strncmp(arg, name, length) != 0)
		return 0;
	if (arg[length] == '=') {
		*value = arg + length + 1;
		return 1;
	}
	if (arg[length] != '\0')
		return 0;
	if (*at + 1 >= argc)
		return -1;
	*at += 1;
	*value = argv[*at];
	return 1;
}

int cli_is_option(const char *arg)
{
	return arg[0] == '-' && arg[1] != '\0';
}

int cli_parse_count(const char *text, int *value)
{
	char *end;
	long parsed;

	if (text[0] < '0' || text[0] > '9')
		return 0;
	errno = 0;
	parsed = strtol(text, &end, 10);
	if (errno != 0 || *end != '\0' || parsed > INT_MAX)
		return 0;
	*value = (int)parsed;
	return 1;
}

int cli_parse_ipv4(const char *text, uint32_t *address)
{
	struct in_addr parsed;

	if (inet_pton(AF_INET, text, &parsed) != 1)
		return 0;
	*address = parsed.s_addr;
	return 1;
}

long cli_read_full(int fd, unsigned char *buffer, size_t size)
{
	size_t filled = 0;

	while (filled < size) {
		const ssize_t got = read(fd, buffer + filled, size - filled);

		if (got < 0 && errno == EINTR)
			continue;
		if (got < 0)
			return -1;
		if (got == 0)
			break;
		filled += (size_t)got;
	}
	return (long)filled;
}

int cli_open_input(const struct command *cmd, const char *path)
{
	const int fd = open(path, O_RDONLY | O_CLOEXEC);

	if (fd < 0)
		cli_fail(cmd, "%s: %s", path, strerror(errno));
	return fd;
}
