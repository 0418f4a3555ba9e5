/*
 * vm_kmsg.c: the kernel log as the cases see it, read from /dev/kmsg.
 *
 * /dev/kmsg hands out one record per read, in order and with its level, so the
 * program keeps one descriptor open and reads on from where it stopped: what
 * arrives after a case began belongs to that case's window. A record reads
 * "level,sequence,time,flags;text" and the low three bits of the level are the
 * syslog severity.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>
#include <unistd.h>

#include "vm_test.h"

#define WINDOW_RECORDS 512
#define RECORD_TEXT 256

struct record {
  int level;
  bool taken;
  char text[RECORD_TEXT];
};

static struct record window[WINDOW_RECORDS];
static size_t window_count;
static size_t window_lost;
static int kmsg_fd = -1;
static int kmsg_errno;

/* Texts the kernel prints below error level when something went wrong. */
static const char *const trouble_marks[] = {"WARNING:", "BUG:", "Oops", "Call Trace"};

/* What vm_log_drop lets pass while it reads. */
static const struct vm_log_text *passing;
static size_t passing_count;
static long passed_count;

static bool lets_pass(int level, const char *text) {
  for (size_t i = 0; i < passing_count; i++) {
    const char *wanted = passing[i].text;

    if (level < passing[i].level) continue;
    if (wanted[0] == '*' ? strstr(text, wanted + 1) != NULL
                         : strncmp(text, wanted, strlen(wanted)) == 0)
      return true;
  }
  return false;
}

static void keep(const char *record) {
  const char *text = strchr(record, ';');
  const int level = (int)(strtol(record, NULL, 10) & 7);
  struct record *slot;

  if (text != NULL && lets_pass(level, text + 1)) {
    passed_count++;
    return;
  }
  if (window_count == WINDOW_RECORDS || text == NULL) {
    window_lost++;
    return;
  }
  slot = &window[window_count++];
  slot->level = level;
  slot->taken = false;
  snprintf(slot->text, sizeof(slot->text), "%.*s", (int)strcspn(text + 1, "\n"), text + 1);
}

/* Reads every record that arrived since the last call; keeps them in the window
 * or, with `keep_them` false, drops them. */
static void read_new(bool keep_them) {
  char record[8192];

  if (kmsg_fd < 0 && kmsg_errno == 0) {
    kmsg_fd = open("/dev/kmsg", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (kmsg_fd < 0) kmsg_errno = errno;
  }
  if (kmsg_fd < 0) return;
  for (;;) {
    ssize_t n = read(kmsg_fd, record, sizeof(record) - 1);

    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EPIPE) {
      /* Records were overwritten before we read them; the next read goes on after the gap. */
      if (keep_them) window_lost++;
      continue;
    }
    if (n <= 0) return;
    record[n] = '\0';
    if (keep_them) keep(record);
  }
}

static bool is_trouble(const struct record *r) {
  if (r->level <= LOG_ERR) return true;
  for (size_t i = 0; i < sizeof(trouble_marks) / sizeof(trouble_marks[0]); i++) {
    if (strstr(r->text, trouble_marks[i]) != NULL) return true;
  }
  return false;
}

void vm_log_skip_past(void) { read_new(false); }

long vm_log_drop(const struct vm_log_text *texts, size_t count) {
  passing = texts;
  passing_count = count;
  passed_count = 0;
  read_new(true);
  passing_count = 0;
  return passed_count;
}

void vm_log_begin_case(void) {
  window_count = 0;
  window_lost = 0;
}

bool vm_log_accept(int level, const char *text) {
  read_new(true);
  for (size_t i = 0; i < window_count; i++) {
    struct record *r = &window[i];

    if (!r->taken && r->level == level && strstr(r->text, text) != NULL) {
      r->taken = true;
      return true;
    }
  }
  return false;
}

bool vm_log_expect_at(const char *file, int line, int level, const char *text) {
  return vm_log_accept(level, text) ||
         vm_check_at(file, line, false, "no kernel message at level %d containing \"%s\"", level,
                     text);
}

bool vm_log_nothing_else_at(const char *file, int line) {
  bool clean = true;

  read_new(true);
  for (size_t i = 0; i < window_count; i++) {
    const struct record *r = &window[i];

    if (!r->taken && r->level <= LOG_WARNING)
      clean = vm_check_at(file, line, false, "a kernel message nobody expected: <%d>%s", r->level,
                          r->text) &&
              clean;
  }
  return clean;
}

void vm_log_end_case(void) {
  read_new(true);
  VM_CHECK(kmsg_fd >= 0, "cannot read /dev/kmsg: %s", strerror(kmsg_errno));
  VM_CHECK(window_lost == 0, "%zu kernel log records lost", window_lost);
  for (size_t i = 0; i < window_count; i++) {
    const struct record *r = &window[i];

    VM_CHECK(r->taken || !is_trouble(r), "unexpected kernel message <%d>%s", r->level, r->text);
  }
  if (!vm_case_failed()) return;
  printf("  kernel log of the case:\n");
  for (size_t i = 0; i < window_count; i++) printf("  <%d>%s\n", window[i].level, window[i].text);
}
