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

/* Reports and help all draw on the command record: its name starts each error line and its help
   text follows usage errors. cli_usage and cli_fail share print_error and hand back the exit
   status, so a subcommand can return their result directly. The two parsers return 1 or 0 and
   store a value only on success. The input helpers work on plain descriptors, and closing one is
   left to the caller. */
void cli_print_help(const struct command *cmd, FILE *out) { fputs(cmd->help, out); }

int cli_wants_help(int argc, char **argv) {
  for (int i = 0; i < argc && strcmp(argv[i], "--") != 0; ++i) {
    if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) return 1;
  }
  return 0;
}

/* "vexo CMD: message" on standard error. */
static void print_error(const struct command *cmd, const char *format, va_list args) {
  fprintf(stderr, "vexo %s: ", cmd->name);
  vfprintf(stderr, format, args);
  fputs("\n", stderr);
}

int cli_usage(const struct command *cmd, const char *format, ...) {
  va_list args;

  va_start(args, format);
  print_error(cmd, format, args);
  va_end(args);
  cli_print_help(cmd, stderr);
  return CLI_USAGE;
}

int cli_fail(const struct command *cmd, const char *format, ...) {
  va_list args;

  va_start(args, format);
  print_error(cmd, format, args);
  va_end(args);
  return CLI_FAILED;
}

int cli_next_option(const struct command *cmd, int argc, char **argv, const char *shorts,
                    const struct option *longs) {
  char quiet[32];
  int option;

  /* The leading ':' makes getopt_long return ':' instead of '?' for a missing value, which the
     branches below rely on: "f:t:c" becomes ":f:t:c". The array has room for 30 characters of
     shorts; more would be cut off. */
  snprintf(quiet, sizeof quiet, ":%s", shorts);
  opterr = 0;
  option = getopt_long(argc, argv, quiet, longs, NULL);
  if (option != '?' && option != ':') return option;
  /* A missing value is the last word; an unknown long option leaves optopt 0, and
   * optind is then past its word. */
  if (option == ':' && strncmp(argv[argc - 1], "--", 2) == 0)
    cli_usage(cmd, "option %s needs a value", argv[argc - 1]);
  else if (option == ':')
    cli_usage(cmd, "option -%c needs a value", optopt);
  else if (optopt != 0)
    cli_usage(cmd, "unknown option -%c", optopt);
  else
    cli_usage(cmd, "unknown option %s", argv[optind - 1]);
  return CLI_OPTION_ERROR;
}

int cli_parse_count(const char *text, int *value) {
  char *end;
  long parsed;

  /* Asking for a digit first rejects the empty string and the spaces and signs strtol would skip
     or accept, so parsed is never negative. */
  if (text[0] < '0' || text[0] > '9') return 0;
  errno = 0;
  parsed = strtol(text, &end, 10);
  /* errno catches numbers too big for long, *end trailing text such as the x of "12x", and the
     last test what fits long but not int. */
  if (errno != 0 || *end != '\0' || parsed > INT_MAX) return 0;
  *value = (int)parsed;
  return 1;
}

int cli_parse_ipv4(const char *text, uint32_t *address) {
  struct in_addr parsed;

  if (inet_pton(AF_INET, text, &parsed) != 1) return 0;
  *address = parsed.s_addr;
  return 1;
}

long cli_read_full(int fd, unsigned char *buffer, size_t size) {
  size_t filled = 0;

  while (filled < size) {
    const ssize_t got = read(fd, buffer + filled, size - filled);

    /* A signal that interrupts read before any data arrived is no error; the same request is made
       again. */
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    filled += (size_t)got;
  }
  return (long)filled;
}

int cli_open_input(const struct command *cmd, const char *path) {
  const int fd = strcmp(path, "-") == 0 ? 0 : open(path, O_RDONLY | O_CLOEXEC);

  if (fd < 0) cli_fail(cmd, "%s: %s", path, strerror(errno));
  return fd;
}

const char *cli_input_name(const char *path) {
  return strcmp(path, "-") == 0 ? "standard input" : path;
}
