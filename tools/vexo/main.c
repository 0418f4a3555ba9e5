/*
 * tools/vexo/main.c: the vexo command, one subcommand per job, in the style of ip or git.
 *
 *   vexo COMMAND [ARGS...]      vexo help [COMMAND]      vexo COMMAND --help
 *   vexo --version
 *
 * Exit status: 0 done, 1 failed, 2 usage error (or an ARP probe that could not be sent,
 * as iputils arping has it). Output goes to standard output, and is
 * checked when the command ends, so a full disk or a closed pipe is a failure too.
 */
#include <stdio.h>
#include <string.h>

#include "tools/vexo/cli.h"

static const struct command *const commands[] = {
    &resolve_command, &arping_command,   &iconv_command,
    &crc16_command,   &checksum_command, &schedule_command,
};
#define COMMAND_COUNT (sizeof commands / sizeof commands[0])

static void overview(FILE *out) {
  fputs(
      "usage: vexo COMMAND [ARGS...]\n"
      "       vexo help [COMMAND]\n"
      "       vexo --version\n"
      "\n"
      "commands:\n",
      out);
  for (size_t i = 0; i < COMMAND_COUNT; ++i)
    fprintf(out, "  %-9s %s\n", commands[i]->name, commands[i]->summary);
  fputs(
      "\n"
      "Every command takes --help. Exit status: 0 done, 1 failed, 2 usage error (for\n"
      "arping also a probe that could not be sent); messages go to standard error.\n",
      out);
}

static const struct command *find(const char *name) {
  for (size_t i = 0; i < COMMAND_COUNT; ++i) {
    if (strcmp(commands[i]->name, name) == 0) return commands[i];
  }
  return NULL;
}

static int help(int argc, char **argv) {
  const struct command *cmd;

  if (argc == 0) {
    overview(stdout);
    return CLI_OK;
  }
  cmd = argc == 1 ? find(argv[0]) : NULL;
  if (cmd == NULL) {
    fprintf(stderr, "vexo help: %s\n", argc == 1 ? "no such command" : "one command at most");
    overview(stderr);
    return CLI_USAGE;
  }
  cli_print_help(cmd, stdout);
  return CLI_OK;
}

/* What the command wrote must have reached its destination. */
static int finish(int status) {
  if (fflush(stdout) != 0 || ferror(stdout)) {
    perror("vexo: standard output");
    return CLI_FAILED;
  }
  return status;
}

int main(int argc, char **argv) {
  const struct command *cmd;

  if (argc < 2) {
    fputs("vexo: COMMAND is missing\n", stderr);
    overview(stderr);
    return CLI_USAGE;
  }
  if (strcmp(argv[1], "--version") == 0) {
    if (argc > 2) {
      fputs("vexo: --version takes no arguments\n", stderr);
      return CLI_USAGE;
    }
    printf("vexo %s\n", VEXO_VERSION);
    return finish(CLI_OK);
  }
  if (strcmp(argv[1], "help") == 0 || strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)
    return finish(help(argc - 2, argv + 2));
  cmd = find(argv[1]);
  if (cmd == NULL) {
    fprintf(stderr, argv[1][0] == '-' ? "vexo: unknown option %s\n" : "vexo: no such command: %s\n",
            argv[1]);
    overview(stderr);
    return CLI_USAGE;
  }
  if (cli_wants_help(argc - 2, argv + 2)) {
    cli_print_help(cmd, stdout);
    return finish(CLI_OK);
  }
  return finish(cmd->run(cmd, argc - 1, argv + 1));
}
