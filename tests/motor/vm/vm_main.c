/*
 * vm_main.c: runs every suite of the in-VM tests and prints the verdict line.
 *
 * Each case prints "ok Suite.Case" or "FAIL Suite.Case" after the lines of its
 * failed checks; the closing "vm: N passed, M failed" line is what the runner
 * on the host waits for. The exit status is 0 only when nothing failed. A case
 * that never returns is named before the program ends itself, without a
 * verdict line, long before the VM's own time limit.
 *
 * A suite is defined with VM_SUITE in a file of its own and listed below. The
 * kernel command line's vm_suites=A,B (which the kernel hands to /init, and /init to
 * this program, as an environment variable) runs only the suites named there; a name
 * that is no suite of this program fails the run, so a configuration never silently
 * runs less than it says.
 */
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "vm_test.h"

#define CASE_SECONDS 60

extern const struct vm_suite gpio_fake_suite;
extern const struct vm_suite tiltpan_module_suite;
extern const struct vm_suite tiltpan_commands_suite;
extern const struct vm_suite tiltpan_move_suite;
extern const struct vm_suite tiltpan_calibration_suite;
extern const struct vm_suite tiltpan_ctl_suite;
extern const struct vm_suite tiltpan_timers_suite;
extern const struct vm_suite tiltpan_smp_suite;
extern const struct vm_suite tiltpan_lines_suite;
extern const struct vm_suite tiltpan_compat_suite;
extern const struct vm_suite tiltpan_coarse_suite;
extern const struct vm_suite clock_suite;

/* In running order; a suite leaves no module loaded behind it. */
static const struct vm_suite *const suites[] = {
    &gpio_fake_suite,      &tiltpan_module_suite,      &tiltpan_commands_suite,
    &tiltpan_move_suite,   &tiltpan_calibration_suite, &tiltpan_ctl_suite,
    &tiltpan_timers_suite, &tiltpan_smp_suite,         &tiltpan_lines_suite,
    &tiltpan_coarse_suite,
#ifdef __x86_64__
    &tiltpan_compat_suite, /* only the x86-64 initramfs carries the 32-bit program */
    &clock_suite,          /* and libvexo with its libc */
#endif
};

static bool case_failed;
static char hang_message[160];

static void report_hang(int signal_number) {
  ssize_t written = write(STDOUT_FILENO, hang_message, strlen(hang_message));

  (void)signal_number;
  (void)written;
  _exit(1);
}

bool vm_case_failed(void) { return case_failed; }

bool vm_check_at(const char *file, int line, bool ok, const char *format, ...) {
  va_list args;

  if (ok) return true;
  case_failed = true;
  printf("  %s:%d: ", file, line);
  va_start(args, format);
  vprintf(format, args);
  va_end(args);
  printf("\n");
  return false;
}

/* Whether the comma-separated `list` holds the `length` characters at `name`. */
static bool listed(const char *list, const char *name, size_t length) {
  for (const char *p = list; *p != '\0';) {
    size_t token = strcspn(p, ",");

    if (token == length && strncmp(p, name, length) == 0) return true;
    p += token;
    p += *p == ',';
  }
  return false;
}

/* Fails the run for each name in `list` that no suite has. */
static int unknown_suites(const char *list) {
  int unknown = 0;

  for (const char *p = list; *p != '\0';) {
    size_t length = strcspn(p, ",");
    bool known = false;

    for (size_t s = 0; s < sizeof(suites) / sizeof(suites[0]); s++)
      known = known || listed(suites[s]->name, p, length);
    if (!known) {
      printf("FAIL vm_suites names %.*s, which this program does not have\n", (int)length, p);
      unknown++;
    }
    p += length;
    p += *p == ',';
  }
  return unknown;
}

int main(void) {
  const char *chosen = getenv("vm_suites");
  int passed = 0, failed = 0;
  struct utsname system;

  setvbuf(stdout, NULL, _IOLBF, 0);
  /* The line end first: the firmware may have left the console inside a line. */
  /* The runner checks the CPU count and the build (PREEMPT_RT) against its configuration. */
  if (uname(&system) == 0)
    printf("\nvm: testing on Linux %s %s %s with %ld CPUs\n", system.release, system.machine,
           system.version, sysconf(_SC_NPROCESSORS_ONLN));
  signal(SIGALRM, report_hang);
  vm_log_skip_past();
  if (chosen != NULL) failed += unknown_suites(chosen);
  for (size_t s = 0; s < sizeof(suites) / sizeof(suites[0]); s++) {
    const struct vm_suite *suite = suites[s];

    if (chosen != NULL && !listed(chosen, suite->name, strlen(suite->name))) continue;

    for (size_t c = 0; c < suite->count; c++) {
      case_failed = false;
      snprintf(hang_message, sizeof(hang_message), "FAIL %s.%s: no end within %d s\n", suite->name,
               suite->cases[c].name, CASE_SECONDS);
      alarm(CASE_SECONDS);
      vm_log_begin_case();
      suite->cases[c].run();
      alarm(0);
      vm_log_end_case();
      printf("%s %s.%s\n", case_failed ? "FAIL" : "ok", suite->name, suite->cases[c].name);
      if (case_failed)
        failed++;
      else
        passed++;
    }
  }
  printf("vm: %d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
