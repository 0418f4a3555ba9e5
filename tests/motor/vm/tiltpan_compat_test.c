/*
 * tiltpan_compat_test.c: the command suite run by a 32-bit program on the 64-bit kernel.
 *
 * The x86-64 initramfs also carries this test program built for i686, as
 * /bin/vm-tests32; its ioctls reach the module through the kernel's compat entry with
 * the same 16-byte records. The case runs its command suite and passes when all of it
 * passes; the child judges the kernel log of its own cases, and what it logged is not
 * this case's.
 */
#ifdef __x86_64__
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "vm_test.h"

#define PROGRAM_32 "/bin/vm-tests32"
#define SUITE_32 "TiltpanCommands"

static void the_command_suite_passes_from_a_32_bit_program(void) {
  char line[512], verdict[128] = "";
  int passed = -1, failed = -1, status;
  int out[2];
  FILE *child_out;
  pid_t child;

  if (!VM_CHECK(pipe(out) == 0, "pipe: %s", strerror(errno))) return;
  fflush(stdout);
  child = fork();
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    setenv("vm_suites", SUITE_32, 1);
    execl(PROGRAM_32, PROGRAM_32, (char *)NULL);
    printf("cannot run " PROGRAM_32 ": %s\n", strerror(errno));
    _exit(127);
  }
  close(out[1]);
  if (!VM_CHECK(child > 0, "fork: %s", strerror(errno))) {
    close(out[0]);
    return;
  }
  child_out = fdopen(out[0], "r");
  while (child_out != NULL && fgets(line, sizeof(line), child_out) != NULL) {
    line[strcspn(line, "\n")] = '\0';
    if (line[0] == '\0') continue;
    printf("  32-bit: %s\n", line);
    if (sscanf(line, "vm: %d passed, %d failed", &passed, &failed) == 2)
      snprintf(verdict, sizeof(verdict), "%.100s", line);
  }
  if (child_out != NULL) fclose(child_out);
  waitpid(child, &status, 0);
  VM_CHECK(WIFEXITED(status) && WEXITSTATUS(status) == 0 && passed > 0 && failed == 0,
           "the 32-bit " SUITE_32 " suite: %s", verdict[0] ? verdict : "no verdict");
  vm_log_skip_past();
}

VM_SUITE(tiltpan_compat_suite, "TiltpanCompat",
         {"TheCommandSuitePassesFromA32BitProgram",
          the_command_suite_passes_from_a_32_bit_program});
#endif
