/*
 * vm_clock_run.h: running the dynamically linked clock program, and what it says.
 *
 * The clock cases reach libvexo only through /bin/vm-clock (tests/motor/vm/clock),
 * which makes one call and prints one fact a line. This side starts it in a
 * given time zone, optionally where no RTC node exists, and parses its lines.
 */
#ifndef VEXO_TESTS_VM_CLOCK_RUN_H
#define VEXO_TESTS_VM_CLOCK_RUN_H

#include <stdbool.h>
#include <time.h>

#define VM_CLOCK_PROGRAM "/bin/vm-clock"

/* Where the program runs: its zone (TZ), and whether it sees the RTC nodes. */
struct clock_place {
  const char *zone;
  bool without_rtc;
};

/* What one run said. */
struct clock_run {
  bool result_known;
  int result;   /* the call's result */
  bool set_rtc; /* set_rtc was called, with `stored` */
  struct tm stored;
  bool get_rtc;      /* get_rtc was called */
  char output[1024]; /* all it printed, for the messages of failed checks */
};

/* Runs the program with up to four arguments (NULL-terminated) in `place`. Without
 * the RTC, it runs in a mount namespace of its own with an empty /dev. Returns
 * whether it ran, exited 0 and printed its result; a failed check says why. */
bool clock_run(const struct clock_place *place, const char *const args[], struct clock_run *run);

#endif
