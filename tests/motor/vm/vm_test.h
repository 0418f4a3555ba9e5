/*
 * vm_test.h: the small test framework of the program that runs inside the test VMs.
 *
 * A suite is a table of cases run in order. A case fails when one of its checks
 * fails, or when the kernel logged something while it ran that the case did not
 * expect: a message at error level or worse, a warning, an oops. A case that
 * provokes a kernel message takes it with VM_LOG_EXPECT, which both requires the
 * message and accepts it. The last line the program prints is
 * "vm: N passed, M failed"; the runner on the host judges the VM by that line.
 *
 * Everything runs on the program's one thread.
 */
#ifndef VEXO_TESTS_VM_TEST_H
#define VEXO_TESTS_VM_TEST_H

#include <stdbool.h>
#include <stddef.h>

/* Where /init's initramfs keeps the kernel modules under test, as NAME.ko. */
#define VM_MODULE_DIR "/modules"

struct vm_case {
  const char *name;
  void (*run)(void);
};

struct vm_suite {
  const char *name;
  const struct vm_case *cases;
  size_t count;
};

/* Defines the suite `var` named `name` from a list of {case name, function}. */
#define VM_SUITE(var, name, ...)                             \
  static const struct vm_case var##_cases[] = {__VA_ARGS__}; \
  const struct vm_suite var = {name, var##_cases, sizeof(var##_cases) / sizeof(var##_cases[0])}

/* Records a failure of the running case with the message when `ok` is false;
 * returns `ok`, so a case can stop where going on makes no sense. */
bool vm_check_at(const char *file, int line, bool ok, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
#define VM_CHECK(ok, ...) vm_check_at(__FILE__, __LINE__, (ok), __VA_ARGS__)

/* Requires a kernel message logged during the running case at exactly `level`
 * (LOG_ERR, LOG_INFO ... of <syslog.h>) that contains `text`, and accepts it.
 * Each message is taken once, so two calls need two messages. */
bool vm_log_expect_at(const char *file, int line, int level, const char *text);
#define VM_LOG_EXPECT(level, text) vm_log_expect_at(__FILE__, __LINE__, (level), (text))

/* Accepts such a message when there is one, requiring nothing. */
bool vm_log_accept(int level, const char *text);
/* Requires that every kernel message of the running case so far at warning level or
 * worse was taken by VM_LOG_EXPECT or vm_log_accept (the kernel's own news, such as a
 * clock source it switched to, comes at lower levels). */
bool vm_log_nothing_else_at(const char *file, int line);
#define VM_LOG_NOTHING_ELSE() vm_log_nothing_else_at(__FILE__, __LINE__)

/* A kernel message a case lets pass in any number: one that begins with `text` (or,
 * when `text` begins with '*', that contains the rest of it), at `level` or a less
 * severe one. */
struct vm_log_text {
  int level;
  const char *text;
};
/* Reads what the kernel logged since the last look and drops each message that one of
 * the `count` entries lets pass, keeping the rest in the case's window; for a case whose
 * commands make more messages than the window holds. Returns the number dropped. */
long vm_log_drop(const struct vm_log_text *texts, size_t count);

/* The framework's side of the kernel log: forget what is there now, start the
 * window of a case, and, when it ends, fail the case for every message nobody
 * took that signals trouble; the window of a failed case is printed. */
void vm_log_skip_past(void);
void vm_log_begin_case(void);
void vm_log_end_case(void);
/* Whether a check of the running case has failed. */
bool vm_case_failed(void);

/* Loads VM_MODULE_DIR/NAME.ko with the parameter text ("" for none).
 * Returns 0 or the negative errno of the load. */
int vm_module_load(const char *name, const char *params);
/* Unloads module `name`; 0 or the negative errno. */
int vm_module_unload(const char *name);

/* Reads a whole small file into `text` (without its last line end).
 * Returns 0 or the negative errno. */
int vm_read_text(const char *path, char *text, size_t size);
/* Reads a file holding one decimal number; false when it is missing or not a number. */
bool vm_read_long(const char *path, long *value);
bool vm_path_exists(const char *path);
/* The resolution of CPU 0's first clock base in ns, from /proc/timer_list: 1 with
 * high-resolution timers, the tick without them; -1 if unread. */
long vm_timer_resolution(void);

#endif
