/*
 * node.c: a real device node as the device behind the commands: open(2) read-only,
 * ioctl(2), and the wall clock for sleeps.
 */
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include "tools/tiltpanctl/tiltpanctl.h"

static long node_ioctl(int fd, unsigned int cmd, void *arg) {
  /* Folds the C library's -1 and errno into one negative errno value; any other result becomes 0. */
  return ioctl(fd, cmd, arg) < 0 ? -errno : 0;
}

static void node_sleep_ms(unsigned int ms) {
  /* 1500 ms becomes 1 s and 500000000 ns, keeping the nanoseconds below the limit of one second. */
  struct timespec pause = {ms / 1000, (long)(ms % 1000) * 1000000L};

  /* An interrupted nanosleep stores the time left in pause, so the retry sleeps only the
     remainder. */
  while (nanosleep(&pause, &pause) < 0 && errno == EINTR)
    ;
}

static const struct device_ops node_ops = {node_ioctl, node_sleep_ms, NULL, 0, 0};

int node_open(const char *node, const char *path, struct device *dev) {
  /* Static because dev->name still points here after the return; another call without a path
     overwrites it. */
  static char default_path[64];

  if (path == NULL) {
    snprintf(default_path, sizeof(default_path), "/dev/%s", node);
    path = default_path;
  }
  dev->ops = &node_ops;
  dev->name = path;
  dev->fd = open(path, O_RDONLY);
  if (dev->fd < 0) {
    fprintf(stderr, "tiltpanctl: %s: %s\n", path, strerror(errno));
    return -1;
  }
  return 0;
}

void node_close(struct device *dev) {
  close(dev->fd);
  dev->fd = -1;
}
