/*
 * tools/vexo/schedule_text.h: the form a day of an arming schedule must have before the
 * library reads it, so that the library never meets text it would misread or complain
 * about on standard output.
 */
#ifndef VEXO_SCHEDULE_TEXT_H
#define VEXO_SCHEDULE_TEXT_H

#include <stddef.h>

/*
 * 1 when the length bytes at text are a day of a schedule: nothing, or '[' then up to six
 * comma-separated quoted ranges "HHMM-HHMM" then ']', each a time of day (HH under 24, MM
 * under 60; 2400 as an end) before its end. Otherwise 0, and what is wrong is written to
 * why (size bytes).
 */
int schedule_day_valid(const char *text, size_t length, char *why, size_t size);

#endif
