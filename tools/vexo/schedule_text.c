/*
 * tools/vexo/schedule_text.c: checking one day's text of an arming schedule.
 *
 * The day is read left to right against its one form, '[', ranges separated by ',', ']';
 * a range is a quote, four digits, '-', four digits and a quote. The first thing out of
 * place is what the message names.
 */
#include "tools/vexo/schedule_text.h"

#include <stdio.h>

#include <vexo/schedule.h>

#define RANGE_SIZE 11 /* "HHMM-HHMM" with its quotes */
#define END_OF_DAY (24 * 60)

static int four_digits(const char *text) {
  for (int i = 0; i < 4; ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
  }
  return 1;
}

/* Minutes after midnight of HHMM, or -1 when it is no time of day; 2400 only as an end. */
static int time_of_day(const char *text, int is_end) {
  const int hour = (text[0] - '0') * 10 + (text[1] - '0');
  const int minute = (text[2] - '0') * 10 + (text[3] - '0');

  if (is_end && hour == 24 && minute == 0) return END_OF_DAY;
  return hour < 24 && minute < 60 ? hour * 60 + minute : -1;
}

/* Checks the quoted range at text, with room bytes left; 0 with why when it is none. */
static int range_valid(const char *text, size_t room, char *why, size_t size) {
  int start, end;

  if (room < RANGE_SIZE || text[0] != '"' || text[5] != '-' || text[10] != '"' ||
      !four_digits(text + 1) || !four_digits(text + 6)) {
    snprintf(why, size, "a range is written \"HHMM-HHMM\" in quotes");
    return 0;
  }
  start = time_of_day(text + 1, 0);
  end = time_of_day(text + 6, 1);
  if (start < 0 || end < 0) {
    snprintf(why, size,
             "%.9s is no range of times of day (HH under 24, MM under 60, "
             "an end of 2400)",
             text + 1);
    return 0;
  }
  if (start >= end) {
    snprintf(why, size, "%.9s does not start before it ends", text + 1);
    return 0;
  }
  return 1;
}

int schedule_day_valid(const char *text, size_t length, char *why, size_t size) {
  size_t at = 1;
  int ranges = 0;

  if (length == 0) return 1;
  if (text[0] != '[') {
    snprintf(why, size, "a day is written [\"HHMM-HHMM\",...] or left empty");
    return 0;
  }
  if (length == 2 && text[1] == ']') return 1;
  for (;;) {
    if (ranges == ARMING_SCHEDULE_SEGMENTS) {
      snprintf(why, size, "more than %d ranges", ARMING_SCHEDULE_SEGMENTS);
      return 0;
    }
    if (!range_valid(text + at, length - at, why, size)) return 0;
    ranges++;
    at += RANGE_SIZE;
    if (at + 1 == length && text[at] == ']') return 1;
    if (at >= length || text[at] != ',') {
      snprintf(why, size, "ranges are separated by ',' and the list ends with ']'");
      return 0;
    }
    at++;
  }
}
