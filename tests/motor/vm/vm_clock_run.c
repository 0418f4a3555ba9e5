/*
 * vm_clock_run.c: starting the clock program and parsing its lines.
 *
 * The program's standard output and error go to one pipe read to its end, so
 * the case sees everything it printed, in order. Hiding the RTC needs no change
 * the other cases could see: the child takes a mount namespace of its own and
 * lays an empty tmpfs over /dev there before it starts the program.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "vm_clock_run.h"
#include "vm_test.h"

#define MAX_ARGS 4

static int hide_dev(void) {
  if (unshare(CLONE_NEWNS) != 0) return -1;
  /* Private first, or the empty /dev would spread back to the test program's view. */
  if (mount(NULL, "/", NULL, MS_REC | MS_PRIVATE, NULL) != 0) return -1;
  return mount("tmpfs", "/dev", "tmpfs", MS_NOSUID | MS_NOEXEC, "size=16k");
}

static void run_child(const struct clock_place *place, char *const argv[], int out) {
  char zone[128];
  char *const env[] = {zone, NULL};

  dup2(out, STDOUT_FILENO);
  dup2(out, STDERR_FILENO);
  snprintf(zone, sizeof(zone), "TZ=%s", place->zone);
  if (place->without_rtc && hide_dev() != 0) {
    dprintf(STDOUT_FILENO, "hiding /dev: %s\n", strerror(errno));
    _exit(126);
  }
  execve(VM_CLOCK_PROGRAM, argv, env);
  dprintf(STDOUT_FILENO, "starting " VM_CLOCK_PROGRAM ": %s\n", strerror(errno));
  _exit(127);
}

static void read_all(int fd, char *text, size_t size) {
  size_t length = 0;

  for (;;) {
    ssize_t n = read(fd, text + length, size - 1 - length);

    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    length += (size_t)n;
    if (length + 1 == size) {
      /* Keep draining, or a talkative program would block on a full pipe. */
      char rest[256];

      while (read(fd, rest, sizeof(rest)) > 0)
        ;
      break;
    }
  }
  text[length] = '\0';
}

static void parse(struct clock_run *run) {
  for (const char *line = run->output; *line != '\0';) {
    struct tm *t = &run->stored;

    if (sscanf(line, "result %d", &run->result) == 1)
      run->result_known = true;
    else if (strncmp(line, "get_rtc", 7) == 0)
      run->get_rtc = true;
    else if (sscanf(line, "set_rtc %d %d %d %d %d %d %d %d %d", &t->tm_sec, &t->tm_min, &t->tm_hour,
                    &t->tm_mday, &t->tm_mon, &t->tm_year, &t->tm_wday, &t->tm_yday,
                    &t->tm_isdst) == 9)
      run->set_rtc = true;
    line += strcspn(line, "\n");
    line += *line == '\n';
  }
}

bool clock_run(const struct clock_place *place, const char *const args[], struct clock_run *run) {
  char *argv[MAX_ARGS + 2] = {"vm-clock"};
  char command[160] = "vm-clock";
  int out[2], status;
  size_t count = 0;
  pid_t pid;

  memset(run, 0, sizeof(*run));
  while (count < MAX_ARGS && args[count] != NULL) {
    argv[count + 1] = (char *)args[count];
    snprintf(command + strlen(command), sizeof(command) - strlen(command), " %s", args[count]);
    count++;
  }
  if (pipe2(out, O_CLOEXEC) != 0) return VM_CHECK(false, "pipe: %s", strerror(errno));
  fflush(stdout);
  pid = fork();
  if (pid == 0) run_child(place, argv, out[1]);
  close(out[1]);
  if (pid < 0) {
    close(out[0]);
    return VM_CHECK(false, "fork: %s", strerror(errno));
  }
  read_all(out[0], run->output, sizeof(run->output));
  close(out[0]);
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
    ;
  parse(run);
  return VM_CHECK(WIFEXITED(status) && WEXITSTATUS(status) == 0 && run->result_known,
                  "%s (TZ=%s%s) ended with status 0x%x and said:\n%s", command, place->zone,
                  place->without_rtc ? ", no RTC node" : "", status, run->output);
}
