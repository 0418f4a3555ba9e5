/**
 * @file
 * vexo/schedule.h: weekly arming schedules, from their text to a table of minute ranges.
 *
 * The text is seven zero-terminated slots of ARMING_SCHEDULE_SLOT_SIZE bytes laid end to end,
 * Monday first, each holding up to six quoted ranges such as "0800-1200". The table has one row
 * per day indexed by tm_wday (Sunday first), each of six segments of minutes after midnight.
 */
#ifndef VEXO_SCHEDULE_H
#define VEXO_SCHEDULE_H

#include <stdint.h>
#include <vexo/export.h>

VEXO_BEGIN_DECLS

/** Bytes of one day's slot in the schedule text, its terminating zero included. */
#define ARMING_SCHEDULE_SLOT_SIZE 338
/** Days of the week: slots in the text, rows in the table. */
#define ARMING_SCHEDULE_DAYS 7
/** Segments in one day's row. */
#define ARMING_SCHEDULE_SEGMENTS 6

/** One armed range, minutes after midnight, end exclusive. {0, 0} is an empty segment. */
struct arming_segment {
  int32_t start; /**< the first armed minute */
  int32_t end;   /**< the minute after the last armed one */
};

/** The table of a week, 340 bytes. */
struct arming_schedule {
  /** Belongs to the applications that exchange the record; cleared by the transform. */
  int32_t user_word;
  /** Rows by tm_wday: Sunday, Monday, ..., Saturday. */
  struct arming_segment days[ARMING_SCHEDULE_DAYS][ARMING_SCHEDULE_SEGMENTS];
};

/**
 * Turns the schedule text into a table. Clears all of *schedule, then parses the slots Monday to
 * Sunday; a slot is read only up to its terminating zero and never past its own
 * ARMING_SCHEDULE_SLOT_SIZE bytes. Ranges after the sixth in a slot are ignored; numbers are not
 * validated. Returns 0; -1 after "Parameter p_ppd_arming_schedule should not be NULL.\n" when
 * text or schedule is NULL (nothing written), or after "arming_schedule parse error\n" and
 * "parse_rec_plan_section day <day> failed\n" for the first day whose quoted range is not four
 * two-digit numbers (the rows before it stay filled). Messages go to standard output.
 */
VEXO_API int transform_arming_schedule(const char *text, struct arming_schedule *schedule);

/**
 * Returns 1 if the present local time (time, localtime) lies in one of today's segments,
 * start <= minute < end, else 0; for NULL prints "Parameter p_ppd_arming_schedule should not be
 * NULL." (no line end) and returns 0. Uses localtime's shared buffer: not safe against other
 * threads using it at the same moment.
 */
VEXO_API int check_arming_schedule(const struct arming_schedule *schedule);

VEXO_END_DECLS

#endif
