/*
 * tools/vexo/cli.h: what every vexo subcommand shares.
 *
 * A subcommand is a record: its name, a one-line summary for "vexo help", and its help
 * text; its run function gets its name as argv[0] and the arguments after it, ready for
 * getopt_long (through cli_next_option). Every subcommand answers
 * --help on standard output with status 0, explains a usage error on standard error
 * together with its help and returns CLI_USAGE, and reports a failure as one line
 * "vexo NAME: ..." on standard error and returns CLI_FAILED. An answer that is a failure
 * too (arping: nobody replied) is printed on standard output like any other answer. An
 * ARP probe that could not be sent returns 2 after its message, as iputils arping does.
 */
#ifndef VEXO_CLI_H
#define VEXO_CLI_H

#include <getopt.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#define CLI_OK 0
#define CLI_FAILED 1
#define CLI_USAGE 2

struct command {
  const char *name;
  const char *summary;
  const char *help; /* "usage: vexo NAME ..." and what the options mean */
  int (*run)(const struct command *self, int argc, char **argv);
};

extern const struct command resolve_command;
extern const struct command arping_command;
extern const struct command iconv_command;
extern const struct command crc16_command;
extern const struct command checksum_command;
extern const struct command schedule_command;

/* Prints the command's help on out. */
void cli_print_help(const struct command *cmd, FILE *out);

/* 1 when --help or -h stands among the arguments, before any "--". */
int cli_wants_help(int argc, char **argv);

/* What cli_next_option returns after explaining a usage error. */
#define CLI_OPTION_ERROR (-2)

/*
 * The next option of the command's arguments, by getopt_long with shorts and longs (shorts
 * need not begin with ':'): its value, -1 after the last one (optind is then the first
 * operand), or CLI_OPTION_ERROR after cli_usage has named the unknown option or the one
 * whose value is missing. getopt's own messages stay off.
 */
int cli_next_option(const struct command *cmd, int argc, char **argv, const char *shorts,
                    const struct option *longs);

/* Explains a usage error on standard error, then the command's help; returns CLI_USAGE. */
int cli_usage(const struct command *cmd, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

/* Prints "vexo NAME: message" on standard error; returns CLI_FAILED. */
int cli_fail(const struct command *cmd, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

/* Reads a decimal count 0..INT_MAX; 0 for anything else. */
int cli_parse_count(const char *text, int *value);

/* Reads a dotted-quad IPv4 address into network order; 0 when it is none. */
int cli_parse_ipv4(const char *text, uint32_t *address);

/*
 * Reads from fd until size bytes are in or the input ends: a short result means the end.
 * Returns the count, or -1 on a read error (errno set).
 */
long cli_read_full(int fd, unsigned char *buffer, size_t size);

/* Opens path for reading ("-" is standard input), or reports why not (returns -1 after
 * cli_fail's message). */
int cli_open_input(const struct command *cmd, const char *path);

/* The name messages give the input of cli_open_input: "standard input" for "-". */
const char *cli_input_name(const char *path);

#endif
