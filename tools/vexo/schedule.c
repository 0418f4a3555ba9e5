/*
 * tools/vexo/schedule.c: vexo schedule check FILE, a weekly arming schedule read by the
 * library, printed day by day, and whether it is armed at this moment.
 *
 * FILE holds the schedule text in one of two forms. The form applications exchange is a
 * block of seven zero-terminated slots of ARMING_SCHEDULE_SLOT_SIZE bytes, Monday first;
 * a file with a zero byte in it is taken as such a block and must be exactly that long.
 * Any other file is a text of seven lines, Monday to Sunday, each line one day's slot.
 * Either way each day's text is checked first (tools/vexo/schedule_text.h), so that the
 * library parses only schedules it reads right and never prints; the tool lays out the
 * slots and the library reads them.
 */
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <vexo/schedule.h>

#include "tools/vexo/cli.h"
#include "tools/vexo/schedule_text.h"

#define BLOCK_SIZE (ARMING_SCHEDULE_DAYS * ARMING_SCHEDULE_SLOT_SIZE)
/* Room for seven full lines with CR LF ends, and one byte more to notice a longer file. */
#define READ_LIMIT (ARMING_SCHEDULE_DAYS * (ARMING_SCHEDULE_SLOT_SIZE + 1) + 1)

static const char *const day_names[ARMING_SCHEDULE_DAYS] = {
    "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday",
};

/* Lays out a seven-line text as slots; 0 with a message when it is not one. */
static int lay_out_lines(const struct command *cmd, const char *path, const unsigned char *in,
                         size_t length, char *text) {
  size_t at = 0;
  int day = 0;

  while (at < length) {
    const unsigned char *end = memchr(in + at, '\n', length - at);
    size_t line = end ? (size_t)(end - (in + at)) : length - at;
    const size_t next = at + line + (end ? 1 : 0);

    if (line > 0 && in[at + line - 1] == '\r') line--;
    if (day == ARMING_SCHEDULE_DAYS) {
      cli_fail(cmd,
               "%s: more than %d lines; a schedule has one line per day, "
               "Monday to Sunday",
               path, ARMING_SCHEDULE_DAYS);
      return 0;
    }
    if (line >= ARMING_SCHEDULE_SLOT_SIZE) {
      cli_fail(cmd, "%s: line %d is longer than %d bytes", path, day + 1,
               ARMING_SCHEDULE_SLOT_SIZE - 1);
      return 0;
    }
    memcpy(text + day * ARMING_SCHEDULE_SLOT_SIZE, in + at, line);
    day++;
    at = next;
  }
  if (day != ARMING_SCHEDULE_DAYS) {
    cli_fail(cmd,
             "%s: %d line%s; a schedule has one line per day, Monday to Sunday "
             "(%d)",
             path, day, day == 1 ? "" : "s", ARMING_SCHEDULE_DAYS);
    return 0;
  }
  return 1;
}

/* Reads FILE into the seven slots; 0 with a message when it holds no schedule text. */
static int read_schedule(const struct command *cmd, const char *path, char *text, int *block) {
  unsigned char in[READ_LIMIT];
  const int fd = cli_open_input(cmd, path);
  long length;

  if (fd < 0) return 0;
  length = cli_read_full(fd, in, sizeof in);
  if (fd > 0) close(fd);
  path = cli_input_name(path);
  if (length < 0) {
    cli_fail(cmd, "%s: %s", path, strerror(errno));
    return 0;
  }
  if (length == (long)sizeof in) {
    cli_fail(cmd, "%s: too large for a schedule", path);
    return 0;
  }
  memset(text, 0, BLOCK_SIZE);
  if (memchr(in, 0, (size_t)length) == NULL)
    return lay_out_lines(cmd, path, in, (size_t)length, text);
  if (length != BLOCK_SIZE) {
    cli_fail(cmd, "%s: a schedule block is %d bytes (%d slots of %d), this one %ld", path,
             BLOCK_SIZE, ARMING_SCHEDULE_DAYS, ARMING_SCHEDULE_SLOT_SIZE, length);
    return 0;
  }
  memcpy(text, in, BLOCK_SIZE);
  *block = 1;
  return 1;
}

/* 1 when every day's slot holds a day of a schedule; else 0 with a message naming the
 * first that does not, by its line (or, in a block, its slot) counted from 1. */
static int check_days(const struct command *cmd, const char *path, const char *text, int block) {
  for (int day = 0; day < ARMING_SCHEDULE_DAYS; ++day) {
    const char *slot = text + day * ARMING_SCHEDULE_SLOT_SIZE;
    char why[128];

    if (!schedule_day_valid(slot, strnlen(slot, ARMING_SCHEDULE_SLOT_SIZE), why, sizeof why)) {
      cli_fail(cmd, "%s: %s %d (%s): %s", path, block ? "slot" : "line", day + 1, day_names[day],
               why);
      return 0;
    }
  }
  return 1;
}

static void print_day(const char *name, const struct arming_segment *segments) {
  int shown = 0;

  printf("%-9s", name);
  for (int i = 0; i < ARMING_SCHEDULE_SEGMENTS; ++i) {
    const struct arming_segment *s = &segments[i];

    if (s->start == 0 && s->end == 0) continue;
    printf(" %02d:%02d-%02d:%02d", s->start / 60, s->start % 60, s->end / 60, s->end % 60);
    shown++;
  }
  printf("%s\n", shown ? "" : " never armed");
}

static int run_schedule(const struct command *cmd, int argc, char **argv) {
  static const struct option options[] = {{NULL, 0, NULL, 0}};
  char text[BLOCK_SIZE];
  struct arming_schedule schedule;
  const char *path;
  int option, block;

  while ((option = cli_next_option(cmd, argc, argv, "", options)) != -1) {
    if (option == CLI_OPTION_ERROR) return CLI_USAGE;
  }
  argc -= optind;
  argv += optind;
  if (argc == 0) return cli_usage(cmd, "check FILE is missing");
  if (strcmp(argv[0], "check") != 0) return cli_usage(cmd, "no such schedule command: %s", argv[0]);
  if (argc != 2) return cli_usage(cmd, argc == 1 ? "FILE is missing" : "one FILE only");
  path = argv[1];
  block = 0;
  if (!read_schedule(cmd, path, text, &block) ||
      !check_days(cmd, cli_input_name(path), text, block))
    return CLI_FAILED;
  if (transform_arming_schedule(text, &schedule) != 0)
    return cli_fail(cmd, "%s: not a valid schedule", cli_input_name(path));
  /* Text slots run Monday to Sunday, table rows by tm_wday (Sunday first). */
  for (int day = 0; day < ARMING_SCHEDULE_DAYS; ++day)
    print_day(day_names[day], schedule.days[(day + 1) % ARMING_SCHEDULE_DAYS]);
  printf("%s\n", check_arming_schedule(&schedule) ? "armed now" : "not armed now");
  return CLI_OK;
}

const struct command schedule_command = {
    "schedule",
    "read a weekly arming schedule and tell whether it is armed now",
    "usage: vexo schedule check FILE\n"
    "Reads the schedule, prints each day's armed ranges (Monday first), then \"armed now\"\n"
    "or \"not armed now\" for the present local time (TZ applies). FILE (- for standard\n"
    "input) is either seven lines, Monday to Sunday, or the block of seven zero-padded\n"
    "338-byte slots that applications exchange. Each day is empty (never armed) or a list\n"
    "of up to six ranges such as [\"0800-1200\",\"1330-1800\"], without spaces: HH under 24,\n"
    "MM under 60, each range starting before it ends. A range's end is exclusive; 2400\n"
    "runs to the end of the day. A day in any other form is reported by its line (slot)\n"
    "number, with exit status 1.\n",
    run_schedule,
};
