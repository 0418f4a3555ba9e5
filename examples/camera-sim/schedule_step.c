/*
 * schedule_step.c: today's arming state from a sample weekly schedule.
 *
 * The schedule text is made from a small table, so the demo knows what every day's row
 * must hold; the library's answer for this minute is compared with the table's. A check
 * that straddles a change of minute is simply taken again.
 */
#define _DEFAULT_SOURCE
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <vexo/schedule.h>

#include "camera_sim.h"

enum { RANGES = 3, ATTEMPTS = 3 };

struct range {
  int start, end; /* hhmm */
};

/* Monday first, as in the text: armed while the house is empty or asleep. */
static const struct range week[ARMING_SCHEDULE_DAYS][RANGES] = {
    {{0, 630}, {830, 1730}, {2300, 2400}},
    {{0, 630}, {830, 1730}, {2300, 2400}},
    {{0, 630}, {830, 1730}, {2300, 2400}},
    {{0, 630}, {830, 1730}, {2300, 2400}},
    {{0, 630}, {830, 1730}, {2300, 2400}},
    {{0, 800}, {2300, 2400}},
    {{0, 0}}};
static const char *const day_names[ARMING_SCHEDULE_DAYS] = {
    "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

static int minutes(int hhmm) { return hhmm / 100 * 60 + hhmm % 100; }

/* Writes the seven slots, each like ["0000-0630","0830-1730"]. */
static void write_text(char *text) {
  memset(text, 0, ARMING_SCHEDULE_DAYS * ARMING_SCHEDULE_SLOT_SIZE);
  for (int day = 0; day < ARMING_SCHEDULE_DAYS; ++day) {
    char *slot = text + day * ARMING_SCHEDULE_SLOT_SIZE;
    size_t used = (size_t)snprintf(slot, ARMING_SCHEDULE_SLOT_SIZE, "[");
    for (int i = 0; i < RANGES && week[day][i].end > 0; ++i)
      used += (size_t)snprintf(slot + used, ARMING_SCHEDULE_SLOT_SIZE - used, "%s\"%04d-%04d\"",
                               i ? "," : "", week[day][i].start, week[day][i].end);
    snprintf(slot + used, ARMING_SCHEDULE_SLOT_SIZE - used, "]");
  }
}

/* Whether the row for tm_wday holds exactly the table's ranges for that day. */
static int row_matches(const struct arming_schedule *schedule, int wday) {
  const struct range *ranges = week[(wday + 6) % 7];
  for (int i = 0; i < ARMING_SCHEDULE_SEGMENTS; ++i) {
    struct arming_segment want = {0, 0};
    if (i < RANGES && ranges[i].end > 0)
      want = (struct arming_segment){minutes(ranges[i].start), minutes(ranges[i].end)};
    if (schedule->days[wday][i].start != want.start || schedule->days[wday][i].end != want.end)
      return 0;
  }
  return 1;
}

/* The table's own answer: the index of today's range holding minute, or -1. */
static int armed_range(int wday, int minute) {
  const struct range *ranges = week[(wday + 6) % 7];
  for (int i = 0; i < RANGES && ranges[i].end > 0; ++i)
    if (minutes(ranges[i].start) <= minute && minute < minutes(ranges[i].end)) return i;
  return -1;
}

enum outcome run_schedule_step(const struct options *options, struct summary_line *line) {
  static char text[ARMING_SCHEDULE_DAYS * ARMING_SCHEDULE_SLOT_SIZE];
  struct arming_schedule schedule;
  struct tm before, after;
  (void)options;

  write_text(text);
  printf("  Monday to Friday %s, Saturday %s, Sunday %s\n", text,
         text + 5 * ARMING_SCHEDULE_SLOT_SIZE, text + 6 * ARMING_SCHEDULE_SLOT_SIZE);
  if (transform_arming_schedule(text, &schedule) != 0)
    return step_failed(line, "the sample schedule did not parse");
  for (int wday = 0; wday < ARMING_SCHEDULE_DAYS; ++wday)
    if (!row_matches(&schedule, wday))
      return step_failed(line, "%s's row differs from the schedule", day_names[wday]);

  int armed = 0, attempt = 0;
  do {
    time_t now = time(NULL);
    localtime_r(&now, &before);
    armed = check_arming_schedule(&schedule);
    now = time(NULL);
    localtime_r(&now, &after);
  } while ((before.tm_min != after.tm_min || before.tm_wday != after.tm_wday) &&
           ++attempt < ATTEMPTS);
  int minute = after.tm_hour * 60 + after.tm_min;
  int range = armed_range(after.tm_wday, minute);
  const struct range *ranges = week[(after.tm_wday + 6) % 7];
  char why[40] = "outside today's ranges";
  if (range >= 0)
    snprintf(why, sizeof why, "within %02d:%02d-%02d:%02d", ranges[range].start / 100,
             ranges[range].start % 100, ranges[range].end / 100, ranges[range].end % 100);
  printf("  now %s %02d:%02d local time: %s (%s)\n", day_names[after.tm_wday], after.tm_hour,
         after.tm_min, armed ? "ARMED" : "not armed", why);
  if (armed != (range >= 0))
    return step_failed(line, "the check says %s at %s %02d:%02d, the schedule says otherwise",
                       armed ? "armed" : "not armed", day_names[after.tm_wday], after.tm_hour,
                       after.tm_min);
  summarise(line, "%s %02d:%02d: %s", day_names[after.tm_wday], after.tm_hour, after.tm_min,
            armed ? "armed" : "not armed");
  return STEP_PASSED;
}
