/*
 * vm_file.c: reading the small text files of procfs, sysfs and debugfs.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "vm_test.h"

/* Reads on until end of file, since one read may return only part; a file longer than size - 1
   bytes is cut without an error. */
int vm_read_text(const char *path, char *text, size_t size) {
  size_t length = 0;
  int fd = open(path, O_RDONLY | O_CLOEXEC);

  if (fd < 0) return -errno;
  while (length + 1 < size) {
    ssize_t n = read(fd, text + length, size - 1 - length);

    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      /* close may change errno, so the read's error is kept first. */
      int error = errno;

      close(fd);
      return -error;
    }
    if (n == 0) break;
    length += (size_t)n;
  }
  close(fd);
  if (length > 0 && text[length - 1] == '\n') length--;
  text[length] = '\0';
  return 0;
}

bool vm_read_long(const char *path, long *value) {
  char text[32];
  char *end;

  /* Without the empty check, strtol would parse nothing and the file would pass as 0. */
  if (vm_read_text(path, text, sizeof(text)) != 0 || text[0] == '\0') return false;
  errno = 0;
  *value = strtol(text, &end, 10);
  /* Text left after the number, as in "12 ms", or a value out of range gives false, though *value
     is already written. */
  return errno == 0 && *end == '\0';
}

bool vm_path_exists(const char *path) { return access(path, F_OK) == 0; }

long vm_timer_resolution(void) {
  FILE *list = fopen("/proc/timer_list", "r");
  char line[256];
  long resolution = -1;

  if (list == NULL) return -1;
  /* The first resolution found ends the loop, so later clock bases are not read. */
  while (resolution < 0 && fgets(line, sizeof(line), list) != NULL) {
    const char *field = strstr(line, ".resolution: ");

    if (field != NULL) resolution = strtol(field + strlen(".resolution: "), NULL, 10);
  }
  fclose(list);
  return resolution;
}
