/*
 * vm_clock.c: the program through which the in-VM clock cases call libvexo.
 *
 * It is linked against the shared library like any application, so the cases
 * exercise the library, its libc and the kernel together. It makes one call and
 * prints what happened, one fact a line, for the case to judge:
 *
 *   set_rtc S M H MDAY MON YEAR WDAY YDAY ISDST   the stand-in set_rtc received this
 *   get_rtc                                       the stand-in get_rtc was asked
 *   result R [ERRNO]                              the call returned R
 *
 * Usage: vm-clock [-r "YYYY-MM-DD HH:MM:SS"] set SECONDS
 *        vm-clock [-r "YYYY-MM-DD HH:MM:SS"] hwclock
 * With -r, the stand-in callbacks are registered and get_rtc answers that local
 * time. Exit status 0 when the call was made, 2 on a usage error.
 */
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vexo/systime.h>

static struct tm stand_in_time;

static int print_set_rtc(struct tm *local) {
  printf("set_rtc %d %d %d %d %d %d %d %d %d\n", local->tm_sec, local->tm_min, local->tm_hour,
         local->tm_mday, local->tm_mon, local->tm_year, local->tm_wday, local->tm_yday,
         local->tm_isdst);
  return 0;
}

static int answer_get_rtc(struct tm *local) {
  printf("get_rtc\n");
  *local = stand_in_time;
  return 0;
}

/* Reads "YYYY-MM-DD HH:MM:SS" into the fields get_rtc hands out. */
static int parse_local_time(const char *text, struct tm *local) {
  int year, month, day, hour, minute, second;
  char end;

  if (sscanf(text, "%d-%d-%d %d:%d:%d%c", &year, &month, &day, &hour, &minute, &second, &end) != 6)
    return -1;
  memset(local, 0, sizeof(*local));
  local->tm_year = year - 1900;
  local->tm_mon = month - 1;
  local->tm_mday = day;
  local->tm_hour = hour;
  local->tm_min = minute;
  local->tm_sec = second;
  return 0;
}

static int usage(void) {
  fprintf(stderr, "usage: vm-clock [-r \"YYYY-MM-DD HH:MM:SS\"] set SECONDS | hwclock\n");
  return 2;
}

int main(int argc, char **argv) {
  const struct vexo_rtc_callbacks stand_in = {print_set_rtc, answer_get_rtc};
  int next = 1, result;

  setvbuf(stdout, NULL, _IOLBF, 0);
  if (argc > 2 && strcmp(argv[1], "-r") == 0) {
    if (parse_local_time(argv[2], &stand_in_time) != 0 ||
        vexo_rtc_time_callback_init(&stand_in) != 0)
      return usage();
    next = 3;
  }
  if (argc == next + 2 && strcmp(argv[next], "set") == 0) {
    char *end;
    long long seconds = strtoll(argv[next + 1], &end, 10);

    if (*end != '\0' || seconds < INT32_MIN || seconds > INT32_MAX) return usage();
    result = vexo_set_time((int32_t)seconds);
  } else if (argc == next + 1 && strcmp(argv[next], "hwclock") == 0) {
    result = vexo_hwclock_s();
  } else {
    return usage();
  }
  if (result == 0)
    printf("result 0\n");
  else
    printf("result %d %s\n", result, strerror(errno));
  return 0;
}
