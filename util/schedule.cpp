// util/schedule.cpp: weekly arming schedules, from text to a table and the check against now.
//
// Each day's slot is copied, up to its terminating zero and never past its fixed size, into a
// buffer of its own that always ends in a zero; the scan and the number reads then cannot run
// into the next slot or off the end of the text, whatever the caller's bytes hold.

#include <stdio.h>
#include <string.h>
#include <time.h>

#include <cstddef>

#include <vexo/schedule.h>

static_assert(sizeof(arming_segment) == 8);
static_assert(sizeof(arming_schedule) == 340 && offsetof(arming_schedule, days) == 4);

namespace vexo::util {
namespace {

constexpr const char *kSlotDays[ARMING_SCHEDULE_DAYS] = {
    "monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Fills row from one slot; false after the parse message if a quoted range is malformed.
bool parse_day(const char *slot, arming_segment *row) {
  char text[ARMING_SCHEDULE_SLOT_SIZE + 1];
  const size_t length = strnlen(slot, ARMING_SCHEDULE_SLOT_SIZE);
  memcpy(text, slot, length);
  text[length] = '\0';

  int filled = 0;
  const char *cursor = text;
  while (filled < ARMING_SCHEDULE_SEGMENTS) {
    const char *quote = strchr(cursor, '"');
    if (quote == nullptr) break;
    cursor = quote + 1;
    if (!is_digit(*cursor)) continue;  // a closing quote
    int start_hour, start_minute, end_hour, end_minute;
    if (sscanf(cursor, "%02d%02d-%02d%02d", &start_hour, &start_minute, &end_hour, &end_minute) <
        4) {
      printf("arming_schedule parse error\n");
      return false;
    }
    row[filled].start = start_hour * 60 + start_minute;
    row[filled].end = end_hour * 60 + end_minute;
    ++filled;
  }
  return true;
}

}  // namespace
}  // namespace vexo::util

extern "C" VEXO_API int transform_arming_schedule(const char *text,
                                                  struct arming_schedule *schedule) {
  if (text == nullptr || schedule == nullptr) {
    printf("Parameter p_ppd_arming_schedule should not be NULL.\n");
    return -1;
  }
  memset(schedule, 0, sizeof *schedule);
  for (int slot = 0; slot < ARMING_SCHEDULE_DAYS; ++slot) {
    // Slots start on Monday, rows on Sunday.
    arming_segment *row = schedule->days[(slot + 1) % ARMING_SCHEDULE_DAYS];
    if (!vexo::util::parse_day(text + slot * ARMING_SCHEDULE_SLOT_SIZE, row)) {
      printf("parse_rec_plan_section day %s failed\n", vexo::util::kSlotDays[slot]);
      return -1;
    }
  }
  return 0;
}

extern "C" VEXO_API int check_arming_schedule(const struct arming_schedule *schedule) {
  if (schedule == nullptr) {
    printf("Parameter p_ppd_arming_schedule should not be NULL.");
    return 0;
  }
  const time_t now = time(nullptr);
  const tm *local = localtime(&now);
  if (local == nullptr) return 0;
  const int minute = local->tm_hour * 60 + local->tm_min;
  for (const arming_segment &segment : schedule->days[local->tm_wday]) {
    if (segment.start <= minute && minute < segment.end) return 1;
  }
  return 0;
}
