/*
 * vm_module.c: loading and unloading the kernel modules under test.
 *
 * The system calls are used directly, not insmod, so a case sees the exact
 * errno of a refused load.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "vm_test.h"

int vm_module_load(const char *name, const char *params) {
  char path[256];
  int fd, result;

  snprintf(path, sizeof(path), VM_MODULE_DIR "/%s.ko", name);
  fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -errno;
  result = syscall(SYS_finit_module, fd, params, 0) == 0 ? 0 : -errno;
  close(fd);
  return result;
}

int vm_module_unload(const char *name) {
  return syscall(SYS_delete_module, name, O_NONBLOCK) == 0 ? 0 : -errno;
}
